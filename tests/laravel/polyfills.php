<?php
// Schema-builder behaviour of current Laravel (11/12) that Debian's
// illuminate/database 8.83 lacks, done the way current Laravel does it with
// each engine's catalog. README.md lists every piece. Whatever is not
// reproduced here stays 8.83's and fails loudly where 8.83 cannot do it:
// an unknown builder or blueprint method throws BadMethodCallException, and
// the Doctrine-based paths of 8.83 (which Debian does not ship) are all
// replaced below, so none of them can be reached.

declare(strict_types=1);

namespace PlivexTest;

use Illuminate\Database\Connection;
use Illuminate\Database\MySqlConnection;
use Illuminate\Database\PostgresConnection;
use Illuminate\Database\Query\Expression;
use Illuminate\Database\Schema\Blueprint as BaseBlueprint;
use Illuminate\Database\Schema\ColumnDefinition;
use Illuminate\Database\Schema\Grammars\Grammar as BaseGrammar;
use Illuminate\Database\Schema\Grammars\MySqlGrammar as BaseMySqlGrammar;
use Illuminate\Database\Schema\Grammars\PostgresGrammar as BasePostgresGrammar;
use Illuminate\Database\Schema\Grammars\SQLiteGrammar as BaseSQLiteGrammar;
use Illuminate\Database\Schema\MySqlBuilder as BaseMySqlBuilder;
use Illuminate\Database\Schema\PostgresBuilder as BasePostgresBuilder;
use Illuminate\Database\Schema\SQLiteBuilder as BaseSQLiteBuilder;
use Illuminate\Database\SQLiteConnection;
use Illuminate\Support\Fluent;
use RuntimeException;

// ---------------------------------------------------------------------------
// Blueprint: statements in the order the migration wrote them, ulid columns,
// and the SQLite table rebuild.

class Blueprint extends BaseBlueprint
{
    /** Set while toSql() runs on SQLite when the blueprint needs a table rebuild. */
    public ?SqliteTableState $state = null;

    // Current Laravel keeps a column added to an existing table at its place
    // among the other commands; 8.83 moved every added or changed column to
    // the front. The column joins the command list now and is turned into an
    // "add" or "change" command at build time, when change() has been seen.
    protected function addColumnDefinition($definition)
    {
        parent::addColumnDefinition($definition);
        if (! $this->creating()) {
            $this->commands[] = new Fluent(['name' => '__column', 'column' => $definition]);
        }
        return $definition;
    }

    public function ulid($column = 'ulid', $length = 26)
    {
        return $this->char($column, $length);
    }

    public function toSql(Connection $connection, BaseGrammar $grammar)
    {
        $this->addImpliedCommands($grammar);
        if ($connection instanceof SQLiteConnection && ! $this->creating()) {
            $this->addAlterCommands($connection, $grammar);
        }

        $statements = [];
        foreach ($this->commands as $command) {
            $this->state?->update($command);
            $method = 'compile'.ucfirst($command->name);
            if (method_exists($grammar, $method) || $grammar::hasMacro($method)) {
                if (! is_null($sql = $grammar->$method($this, $command, $connection))) {
                    $statements = array_merge($statements, (array) $sql);
                }
            }
        }
        return $statements;
    }

    protected function addImpliedCommands(BaseGrammar $grammar)
    {
        $this->addFluentIndexes();
        $this->addFluentCommands($grammar);
        foreach ($this->commands as $i => $command) {
            if ($command->name === '__column') {
                $this->commands[$i] = $this->createCommand($command->column->change ? 'change' : 'add', ['column' => $command->column]);
            }
        }
    }

    // SQLite cannot change a column, nor add or drop a primary or foreign
    // key, in place: current Laravel rebuilds the table after each run of
    // such commands (the "alter" command), from the catalog plus every
    // command of the blueprint up to that point.
    protected function addAlterCommands(Connection $connection, BaseGrammar $grammar)
    {
        $alterCommands = ['change', 'primary', 'dropPrimary', 'foreign', 'dropForeign'];
        $commands = [];
        $lastWasAlter = false;
        $hasAlter = false;
        foreach ($this->commands as $command) {
            if (in_array($command->name, $alterCommands, true)) {
                $hasAlter = true;
                $lastWasAlter = true;
            } elseif ($lastWasAlter) {
                $commands[] = $this->createCommand('alter');
                $lastWasAlter = false;
            }
            $commands[] = $command;
        }
        if ($lastWasAlter) {
            $commands[] = $this->createCommand('alter');
        }
        if ($hasAlter) {
            $this->state = new SqliteTableState($connection, $this->getTable());
        }
        $this->commands = $commands;
    }

    // 8.83 refuses dropForeign on SQLite; current Laravel rebuilds the table
    // instead (above). Several dropColumn or renameColumn calls are allowed
    // now that SQLite does both natively.
    protected function ensureCommandsAreValid(Connection $connection)
    {
    }
}

// ---------------------------------------------------------------------------
// The table as SQLite's catalog describes it, updated command by command, for
// the rebuild.

class SqliteTableState
{
    /** @var ColumnDefinition[] */
    public array $columns = [];
    public ?Fluent $primaryKey = null;
    /** @var Fluent[] */
    public array $indexes = [];
    /** @var Fluent[] */
    public array $foreignKeys = [];

    public function __construct(Connection $connection, string $table)
    {
        $builder = $connection->getSchemaBuilder();
        foreach ($builder->getColumns($table) as $column) {
            $this->columns[] = new ColumnDefinition([
                'name' => $column['name'],
                'type' => $column['type_name'],
                'full_type_definition' => $column['type'],
                'nullable' => $column['nullable'],
                'default' => is_null($column['default']) ? null : new Expression($column['default']),
                'autoIncrement' => $column['auto_increment'],
            ]);
        }
        foreach ($builder->getIndexes($table) as $index) {
            if ($index['primary']) {
                $hasAutoIncrement = false;
                foreach ($this->columns as $column) {
                    $hasAutoIncrement = $hasAutoIncrement || $column->autoIncrement;
                }
                if (! $hasAutoIncrement) {
                    $this->primaryKey = new Fluent(['name' => 'primary', 'index' => 'primary', 'columns' => $index['columns']]);
                }
                continue;
            }
            if (str_starts_with($index['name'], 'sqlite_')) {
                continue;
            }
            $this->indexes[] = new Fluent([
                'name' => $index['unique'] ? 'unique' : 'index',
                'index' => $index['name'],
                'columns' => $index['columns'],
            ]);
        }
        foreach ($builder->getForeignKeys($table) as $key) {
            $this->foreignKeys[] = new Fluent([
                'name' => 'foreign',
                'columns' => $key['columns'],
                'on' => $key['foreign_table'],
                'references' => $key['foreign_columns'],
                'onUpdate' => $key['on_update'],
                'onDelete' => $key['on_delete'],
            ]);
        }
    }

    public function update(Fluent $command): void
    {
        switch ($command->name) {
            case 'add':
                $this->columns[] = $command->column;
                break;
            case 'change':
                foreach ($this->columns as $i => $column) {
                    if ($column->name === $command->column->name) {
                        $this->columns[$i] = $command->column;
                    }
                }
                break;
            case 'renameColumn':
                foreach ($this->columns as $column) {
                    if ($column->name === $command->from) {
                        $column->name = $command->to;
                    }
                }
                $rename = fn (array $names) => array_map(fn ($n) => $n === $command->from ? $command->to : $n, $names);
                if ($this->primaryKey) {
                    $this->primaryKey->columns = $rename($this->primaryKey->columns);
                }
                foreach ($this->indexes as $index) {
                    $index->columns = $rename($index->columns);
                }
                foreach ($this->foreignKeys as $key) {
                    $key->columns = $rename($key->columns);
                }
                break;
            case 'dropColumn':
                $this->columns = array_values(array_filter(
                    $this->columns, fn ($column) => ! in_array($column->name, $command->columns, true)));
                break;
            case 'primary':
                $this->primaryKey = $command;
                break;
            case 'unique':
            case 'index':
                $this->indexes[] = $command;
                break;
            case 'dropPrimary':
                $this->primaryKey = null;
                break;
            case 'dropIndex':
            case 'dropUnique':
                $this->indexes = array_values(array_filter(
                    $this->indexes, fn ($index) => $index->index !== $command->index));
                break;
            case 'foreign':
                $this->foreignKeys[] = $command;
                break;
            case 'dropForeign':
                if (empty($command->columns)) {
                    throw new RuntimeException('This database driver does not support dropping foreign keys by name.');
                }
                $this->foreignKeys = array_values(array_filter(
                    $this->foreignKeys, fn ($key) => $key->columns !== $command->columns));
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// Grammars.

trait CompilesOneColumnPerCommand
{
    // Current Laravel doubles single quotes in a literal default; 8.83 wrote
    // them as they were, ending the literal early.
    protected function getDefaultValue($value)
    {
        if ($value instanceof Expression) {
            return $value->getValue();
        }
        return is_bool($value) ? "'".(int) $value."'" : "'".str_replace("'", "''", (string) $value)."'";
    }

    // One statement per added column, in the blueprint's order.
    public function compileAdd(BaseBlueprint $blueprint, Fluent $command)
    {
        $column = $command->column;
        $sql = $this->addModifiers($this->wrap($column).' '.$this->getType($column), $blueprint, $column);
        return sprintf('alter table %s %s %s', $this->wrapTable($blueprint), $this->addKeyword, $sql);
    }

    public function compileRenameColumn(BaseBlueprint $blueprint, Fluent $command, Connection $connection)
    {
        return sprintf('alter table %s rename column %s to %s',
            $this->wrapTable($blueprint), $this->wrap($command->from), $this->wrap($command->to));
    }
}

class MySqlGrammar extends BaseMySqlGrammar
{
    use CompilesOneColumnPerCommand;

    protected string $addKeyword = 'add';

    public function compileChange(BaseBlueprint $blueprint, Fluent $command, Connection $connection)
    {
        $column = $command->column;
        $sql = $this->addModifiers('modify '.$this->wrap($column).' '.$this->getType($column), $blueprint, $column);
        return sprintf('alter table %s %s', $this->wrapTable($blueprint), $sql);
    }
}

class PostgresGrammar extends BasePostgresGrammar
{
    use CompilesOneColumnPerCommand;

    protected string $addKeyword = 'add column';

    public function compileChange(BaseBlueprint $blueprint, Fluent $command, Connection $connection)
    {
        $column = $command->column;
        if ($column->autoIncrement || ! is_null($column->virtualAs) || ! is_null($column->storedAs)) {
            throw new RuntimeException('the runner does not reproduce changing an auto-increment or generated column');
        }
        $changes = ['type '.$this->getType($column).$this->modifyCollate($blueprint, $column)];
        $changes[] = $column->nullable ? 'drop not null' : 'set not null';
        $changes[] = is_null($column->default) ? 'drop default' : 'set default '.$this->getDefaultValue($column->default);
        $wrapped = $this->wrap($column);
        return sprintf('alter table %s %s', $this->wrapTable($blueprint),
            implode(', ', array_map(fn ($change) => "alter column {$wrapped} {$change}", $changes)));
    }
}

class SQLiteGrammar extends BaseSQLiteGrammar
{
    use CompilesOneColumnPerCommand;

    protected string $addKeyword = 'add column';

    public function compileAdd(BaseBlueprint $blueprint, Fluent $command)
    {
        $column = $command->column;
        if (! is_null($column->storedAs)) {
            // As in Laravel: SQLite cannot add a stored column to a table.
            return null;
        }
        $sql = $this->addModifiers($this->wrap($column).' '.$this->getType($column), $blueprint, $column);
        return sprintf('alter table %s add column %s', $this->wrapTable($blueprint), $sql);
    }

    // Handled by the rebuild of compileAlter.
    public function compileChange(BaseBlueprint $blueprint, Fluent $command, Connection $connection)
    {
        return null;
    }

    public function compileForeign(BaseBlueprint $blueprint, Fluent $command)
    {
        return null;
    }

    public function compilePrimary(BaseBlueprint $blueprint, Fluent $command)
    {
        return null;
    }

    public function compileDropPrimary(BaseBlueprint $blueprint, Fluent $command)
    {
        return null;
    }

    public function compileDropForeign(BaseBlueprint $blueprint, Fluent $command)
    {
        return null;
    }

    // As current Laravel: SQLite renames no index, so it is dropped and
    // created again under the new name from the catalog's columns.
    public function compileRenameIndex(BaseBlueprint $blueprint, Fluent $command, Connection $connection)
    {
        $indexes = $connection->getSchemaBuilder()->getIndexes($blueprint->getTable());
        $index = null;
        foreach ($indexes as $candidate) {
            if ($candidate['name'] === strtolower($command->from)) {
                $index = $candidate;
            }
        }
        if ($index === null) {
            throw new RuntimeException("Index [{$command->from}] does not exist.");
        }
        if ($index['primary']) {
            throw new RuntimeException('SQLite does not support altering primary keys.');
        }
        $create = new Fluent(['index' => $command->to, 'columns' => $index['columns']]);
        return [
            $this->compileDropIndex($blueprint, new Fluent(['index' => $command->from])),
            $index['unique'] ? $this->compileUnique($blueprint, $create) : $this->compileIndex($blueprint, $create),
        ];
    }

    // SQLite 3.35 and later drop a column natively.
    public function compileDropColumn(BaseBlueprint $blueprint, Fluent $command, Connection $connection)
    {
        $table = $this->wrapTable($blueprint);
        return array_map(fn ($column) => "alter table {$table} drop column ".$this->wrap($column), $command->columns);
    }

    public function compileAlter(BaseBlueprint $blueprint, Fluent $command, Connection $connection)
    {
        $state = $blueprint->state;
        $columnNames = [];
        $autoIncrement = null;
        $columns = [];
        foreach ($state->columns as $column) {
            if ($column->autoIncrement) {
                $autoIncrement = $column->name;
            }
            if (is_null($column->virtualAs) && is_null($column->storedAs)) {
                $columnNames[] = $this->wrap($column);
            }
            $type = $column->full_type_definition ?? $this->getType($column);
            $columns[] = $this->addModifiers($this->wrap($column).' '.$type, $blueprint, $column);
        }
        $foreignKeys = '';
        foreach ($state->foreignKeys as $key) {
            $foreignKeys .= sprintf(', foreign key(%s) references %s(%s)',
                $this->columnize($key->columns), $this->wrapTable($key->on), $this->columnize((array) $key->references));
            if (! is_null($key->onDelete)) {
                $foreignKeys .= " on delete {$key->onDelete}";
            }
            if (! is_null($key->onUpdate)) {
                $foreignKeys .= " on update {$key->onUpdate}";
            }
        }
        $primary = '';
        if (is_null($autoIncrement) && $state->primaryKey) {
            $primary = ", primary key ({$this->columnize($state->primaryKey->columns)})";
        }
        $table = $this->wrapTable($blueprint);
        $temp = $this->wrapTable('__temp__'.$blueprint->getTable());
        $names = implode(', ', $columnNames);
        $statements = [
            'pragma foreign_keys = off',
            sprintf('create table %s (%s%s%s)', $temp, implode(', ', $columns), $foreignKeys, $primary),
            sprintf('insert into %s (%s) select %s from %s', $temp, $names, $names, $table),
            sprintf('drop table %s', $table),
            sprintf('alter table %s rename to %s', $temp, $table),
        ];
        foreach ($state->indexes as $index) {
            $statements[] = $index->name === 'unique' ? $this->compileUnique($blueprint, $index) : $this->compileIndex($blueprint, $index);
        }
        $statements[] = 'pragma foreign_keys = on';
        return $statements;
    }
}

// ---------------------------------------------------------------------------
// Builders: the catalog readers of current Laravel and hasIndex.

trait ReadsTheCatalog
{
    protected function createBlueprint($table, \Closure $callback = null)
    {
        $prefix = $this->connection->getConfig('prefix_indexes') ? $this->connection->getConfig('prefix') : '';
        return new Blueprint($table, $callback, $prefix);
    }

    // As current Laravel: true when an index has the name or exactly these
    // columns in this order, and the type when one is given.
    public function hasIndex($table, $index, $type = null)
    {
        $type = is_null($type) ? null : strtolower($type);
        foreach ($this->getIndexes($table) as $value) {
            $typeMatches = is_null($type)
                || ($type === 'primary' && $value['primary'])
                || ($type === 'unique' && $value['unique'])
                || $type === $value['type'];
            if (($value['name'] === $index || $value['columns'] === $index) && $typeMatches) {
                return true;
            }
        }
        return false;
    }

    // The names of the tables, without Laravel 11's other fields.
    public function getTables()
    {
        $sql = match (true) {
            $this instanceof MySqlBuilder => 'select table_name as name from information_schema.tables '
                ."where table_schema = database() and table_type = 'BASE TABLE' order by table_name",
            $this instanceof PostgresBuilder => 'select tablename as name from pg_tables '
                .'where schemaname = current_schema() order by tablename',
            default => "select name from sqlite_master where type = 'table' and name not like 'sqlite_%' order by name",
        };
        return array_map(fn ($row) => ['name' => $row['name']], $this->rows($sql));
    }

    protected function rows(string $sql, array $bindings = []): array
    {
        return array_map(fn ($row) => (array) $row, $this->connection->select($sql, $bindings));
    }

    protected static function split(?string $list): array
    {
        return $list === null || $list === '' ? [] : explode(',', $list);
    }
}

class MySqlBuilder extends BaseMySqlBuilder
{
    use ReadsTheCatalog;

    public function getColumns($table)
    {
        $rows = $this->rows('select column_name as `name`, data_type as `type_name`, column_type as `type`, '
            .'collation_name as `collation`, is_nullable as `nullable`, column_default as `default`, '
            .'column_comment as `comment`, extra as `extra` from information_schema.columns '
            .'where table_schema = database() and table_name = ? order by ordinal_position asc',
            [$this->connection->getTablePrefix().$table]);
        return array_map(fn ($r) => [
            'name' => $r['name'],
            'type_name' => $r['type_name'],
            'type' => $r['type'],
            'collation' => $r['collation'],
            'nullable' => $r['nullable'] === 'YES',
            'default' => $r['default'],
            'auto_increment' => $r['extra'] === 'auto_increment',
            'comment' => $r['comment'] ?: null,
        ], $rows);
    }

    public function getIndexes($table)
    {
        $rows = $this->rows('select index_name as `name`, group_concat(column_name order by seq_in_index) as `columns`, '
            .'index_type as `type`, not non_unique as `unique` from information_schema.statistics '
            .'where table_schema = database() and table_name = ? group by index_name, index_type, non_unique',
            [$this->connection->getTablePrefix().$table]);
        return array_map(fn ($r) => [
            'name' => strtolower($r['name']),
            'columns' => self::split($r['columns']),
            'type' => strtolower($r['type']),
            'unique' => (bool) $r['unique'],
            'primary' => strtolower($r['name']) === 'primary',
        ], $rows);
    }

    public function getForeignKeys($table)
    {
        $rows = $this->rows('select kc.constraint_name as `name`, '
            .'group_concat(kc.column_name order by kc.ordinal_position) as `columns`, '
            .'kc.referenced_table_schema as `foreign_schema`, kc.referenced_table_name as `foreign_table`, '
            .'group_concat(kc.referenced_column_name order by kc.ordinal_position) as `foreign_columns`, '
            .'rc.update_rule as `on_update`, rc.delete_rule as `on_delete` '
            .'from information_schema.key_column_usage kc join information_schema.referential_constraints rc '
            .'on kc.constraint_schema = rc.constraint_schema and kc.constraint_name = rc.constraint_name '
            .'where kc.table_schema = database() and kc.table_name = ? and kc.referenced_table_name is not null '
            .'group by kc.constraint_name, kc.referenced_table_schema, kc.referenced_table_name, rc.update_rule, rc.delete_rule',
            [$this->connection->getTablePrefix().$table]);
        return array_map(fn ($r) => [
            'name' => $r['name'],
            'columns' => self::split($r['columns']),
            'foreign_schema' => $r['foreign_schema'],
            'foreign_table' => $r['foreign_table'],
            'foreign_columns' => self::split($r['foreign_columns']),
            'on_update' => strtolower($r['on_update']),
            'on_delete' => strtolower($r['on_delete']),
        ], $rows);
    }
}

class PostgresBuilder extends BasePostgresBuilder
{
    use ReadsTheCatalog;

    public function getColumns($table)
    {
        $rows = $this->rows('select a.attname as name, t.typname as type_name, format_type(a.atttypid, a.atttypmod) as type, '
            .'not a.attnotnull as nullable, pg_get_expr(d.adbin, d.adrelid) as "default", '
            .'col_description(c.oid, a.attnum) as comment '
            .'from pg_attribute a join pg_class c on a.attrelid = c.oid join pg_namespace n on c.relnamespace = n.oid '
            .'join pg_type t on a.atttypid = t.oid left join pg_attrdef d on a.attrelid = d.adrelid and a.attnum = d.adnum '
            .'where c.relname = ? and n.nspname = current_schema() and a.attnum > 0 and not a.attisdropped '
            .'order by a.attnum',
            [$this->connection->getTablePrefix().$table]);
        return array_map(fn ($r) => [
            'name' => $r['name'],
            'type_name' => $r['type_name'],
            'type' => $r['type'],
            'collation' => null,
            'nullable' => (bool) $r['nullable'],
            'default' => $r['default'],
            'auto_increment' => $r['default'] !== null && str_starts_with($r['default'], 'nextval('),
            'comment' => $r['comment'],
        ], $rows);
    }

    public function getIndexes($table)
    {
        $rows = $this->rows('select ic.relname as name, string_agg(a.attname, \',\' order by indseq.ord) as columns, '
            .'am.amname as "type", i.indisunique as "unique", i.indisprimary as "primary" '
            .'from pg_index i join pg_class tc on tc.oid = i.indrelid join pg_namespace tn on tn.oid = tc.relnamespace '
            .'join pg_class ic on ic.oid = i.indexrelid join pg_am am on am.oid = ic.relam '
            .'join lateral unnest(i.indkey) with ordinality as indseq(num, ord) on true '
            .'left join pg_attribute a on a.attrelid = i.indrelid and a.attnum = indseq.num '
            .'where tc.relname = ? and tn.nspname = current_schema() '
            .'group by ic.relname, am.amname, i.indisunique, i.indisprimary',
            [$this->connection->getTablePrefix().$table]);
        return array_map(fn ($r) => [
            'name' => strtolower($r['name']),
            'columns' => self::split($r['columns']),
            'type' => strtolower($r['type']),
            'unique' => (bool) $r['unique'],
            'primary' => (bool) $r['primary'],
        ], $rows);
    }

    public function getForeignKeys($table)
    {
        $rows = $this->rows('select c.conname as name, '
            .'string_agg(la.attname, \',\' order by conseq.ord) as columns, '
            .'fn.nspname as foreign_schema, fc.relname as foreign_table, '
            .'string_agg(fa.attname, \',\' order by conseq.ord) as foreign_columns, '
            .'c.confupdtype as on_update, c.confdeltype as on_delete '
            .'from pg_constraint c join pg_class tc on c.conrelid = tc.oid '
            .'join pg_namespace tn on tn.oid = tc.relnamespace join pg_class fc on c.confrelid = fc.oid '
            .'join pg_namespace fn on fn.oid = fc.relnamespace '
            .'join lateral unnest(c.conkey) with ordinality as conseq(num, ord) on true '
            .'join pg_attribute la on la.attrelid = c.conrelid and la.attnum = conseq.num '
            .'join pg_attribute fa on fa.attrelid = c.confrelid and fa.attnum = c.confkey[conseq.ord] '
            .'where c.contype = \'f\' and tc.relname = ? and tn.nspname = current_schema() '
            .'group by c.conname, fn.nspname, fc.relname, c.confupdtype, c.confdeltype',
            [$this->connection->getTablePrefix().$table]);
        $action = fn ($code) => ['a' => 'no action', 'r' => 'restrict', 'c' => 'cascade', 'n' => 'set null', 'd' => 'set default'][$code] ?? null;
        return array_map(fn ($r) => [
            'name' => $r['name'],
            'columns' => self::split($r['columns']),
            'foreign_schema' => $r['foreign_schema'],
            'foreign_table' => $r['foreign_table'],
            'foreign_columns' => self::split($r['foreign_columns']),
            'on_update' => $action($r['on_update']),
            'on_delete' => $action($r['on_delete']),
        ], $rows);
    }
}

class SQLiteBuilder extends BaseSQLiteBuilder
{
    use ReadsTheCatalog;

    private function tableSql(string $table): string
    {
        $row = $this->connection->selectOne("select sql from sqlite_master where type = 'table' and name = ?", [$table]);
        return $row === null ? '' : (string) $row->sql;
    }

    public function getColumns($table)
    {
        $table = $this->connection->getTablePrefix().$table;
        $sql = $this->tableSql($table);
        $rows = $this->rows('select name, type, not "notnull" as "nullable", dflt_value as "default", pk as "primary" '
            .'from pragma_table_xinfo(?) order by cid asc', [$table]);
        $autoIncrement = (bool) preg_match('/autoincrement/i', $sql);
        return array_map(function ($r) use ($autoIncrement) {
            $type = strtolower((string) $r['type']);
            return [
                'name' => $r['name'],
                'type_name' => strtok($type, '(') ?: $type,
                'type' => $type,
                'collation' => null,
                'nullable' => (bool) $r['nullable'],
                'default' => $r['default'],
                'auto_increment' => $autoIncrement && $r['primary'] && $type === 'integer',
                'comment' => null,
            ];
        }, $rows);
    }

    public function getIndexes($table)
    {
        $table = $this->connection->getTablePrefix().$table;
        $rows = $this->rows('select \'primary\' as name, group_concat(col) as columns, 1 as "unique", 1 as "primary" '
            .'from (select name as col from pragma_table_info(?) where pk > 0 order by pk, cid) group by name '
            .'union select name, group_concat(col) as columns, "unique", origin = \'pk\' as "primary" '
            .'from (select il.*, ii.name as col from pragma_index_list(?) il, pragma_index_info(il.name) ii '
            .'order by il.seq, ii.seqno) group by name, "unique", "primary"', [$table, $table]);
        return array_map(fn ($r) => [
            'name' => strtolower($r['name']),
            'columns' => self::split($r['columns']),
            'type' => null,
            'unique' => (bool) $r['unique'],
            'primary' => (bool) $r['primary'],
        ], $rows);
    }

    public function getForeignKeys($table)
    {
        $table = $this->connection->getTablePrefix().$table;
        $rows = $this->rows('select group_concat("from") as columns, "table" as foreign_table, '
            .'group_concat("to") as foreign_columns, on_update, on_delete '
            .'from (select * from pragma_foreign_key_list(?) order by id desc, seq) group by id, "table", on_update, on_delete',
            [$table]);
        return array_map(fn ($r) => [
            'name' => null,
            'columns' => self::split($r['columns']),
            'foreign_schema' => null,
            'foreign_table' => $r['foreign_table'],
            'foreign_columns' => self::split($r['foreign_columns']),
            'on_update' => strtolower($r['on_update']),
            'on_delete' => strtolower($r['on_delete']),
        ], $rows);
    }
}

// ---------------------------------------------------------------------------
// Connections that hand out the builders and grammars above.

class MySqlConnectionWithPolyfills extends MySqlConnection
{
    public function getSchemaBuilder()
    {
        if (is_null($this->schemaGrammar)) {
            $this->useDefaultSchemaGrammar();
        }
        return new MySqlBuilder($this);
    }

    protected function getDefaultSchemaGrammar()
    {
        return $this->withTablePrefix(new MySqlGrammar);
    }
}

class PostgresConnectionWithPolyfills extends PostgresConnection
{
    public function getSchemaBuilder()
    {
        if (is_null($this->schemaGrammar)) {
            $this->useDefaultSchemaGrammar();
        }
        return new PostgresBuilder($this);
    }

    protected function getDefaultSchemaGrammar()
    {
        return $this->withTablePrefix(new PostgresGrammar);
    }
}

class SQLiteConnectionWithPolyfills extends SQLiteConnection
{
    public function getSchemaBuilder()
    {
        if (is_null($this->schemaGrammar)) {
            $this->useDefaultSchemaGrammar();
        }
        return new SQLiteBuilder($this);
    }

    protected function getDefaultSchemaGrammar()
    {
        return $this->withTablePrefix(new SQLiteGrammar);
    }
}

function registerConnections(): void
{
    Connection::resolverFor('mysql', fn ($pdo, $database, $prefix, $config) => new MySqlConnectionWithPolyfills($pdo, $database, $prefix, $config));
    Connection::resolverFor('pgsql', fn ($pdo, $database, $prefix, $config) => new PostgresConnectionWithPolyfills($pdo, $database, $prefix, $config));
    Connection::resolverFor('sqlite', fn ($pdo, $database, $prefix, $config) => new SQLiteConnectionWithPolyfills($pdo, $database, $prefix, $config));
}
