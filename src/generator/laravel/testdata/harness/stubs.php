<?php
// Stand-ins for the parts of Laravel that generated migrations call:
// Migration, Blueprint (with its column and foreign-key definitions), the
// Schema facade with its connection-bound builders, and the query
// Expression. Every call is recorded and checked against Laravel's method
// names and argument counts and types; unknown methods throw. The builders
// apply each statement to an in-memory catalogue of tables per connection,
// which rejects what a real database would refuse: a table created twice,
// a column declared twice, an index, key or column that names a missing
// column, a foreign key to a missing table or column or of another type,
// an identifier longer than 64 bytes (MySQL's limit), two primary keys, and
// dropping a table that another table's foreign key still refers to.

namespace Harness {

final class HarnessError extends \RuntimeException
{
}

function fail(string $message): never
{
    throw new HarnessError($message);
}

// Checks the arguments of one call against a signature: a list of types,
// "?" marking the first optional position. Types: "string", "int",
// "bool", "columns" (a text or a list of texts), "texts" (a list of texts),
// "?string" (a text or null), "default" (null, a scalar or an Expression,
// never an array), "any".
function checkArgs(string $where, array $args, array $signature): void
{
    $required = array_search('?', $signature, true);
    $types = array_values(array_filter($signature, fn ($t) => $t !== '?'));
    $min = $required === false ? count($types) : $required;
    if (count($args) < $min || count($args) > count($types)) {
        fail(sprintf('%s: takes %s argument(s), got %d', $where,
            $min === count($types) ? (string) $min : "$min to " . count($types), count($args)));
    }
    foreach (array_values($args) as $i => $value) {
        if (!matchesType($value, $types[$i])) {
            fail(sprintf('%s: argument %d must be %s, got %s', $where, $i + 1, $types[$i], get_debug_type($value)));
        }
    }
}

function matchesType(mixed $value, string $type): bool
{
    return match ($type) {
        'string' => is_string($value),
        '?string' => $value === null || is_string($value),
        'int' => is_int($value),
        'bool' => is_bool($value),
        'columns' => is_string($value) || isTextList($value),
        'texts' => isTextList($value),
        'default' => $value === null || is_scalar($value) || $value instanceof \Illuminate\Database\Query\Expression,
        'any' => true,
    };
}

function isTextList(mixed $value): bool
{
    return is_array($value) && array_is_list($value) && count(array_filter($value, 'is_string')) === count($value);
}

function columnList(string|array $columns): array
{
    return is_array($columns) ? $columns : [$columns];
}

// Laravel's default index and key names.
function defaultName(string $table, array $columns, string $type): string
{
    return strtolower(str_replace(['-', '.'], '_', $table . '_' . implode('_', $columns) . '_' . $type));
}

function checkIdentifier(string $kind, string $name): void
{
    if ($name === '') {
        fail("empty $kind name");
    }
    if (strlen($name) > 64) {
        fail(sprintf('%s name "%s" is %d bytes long; MySQL allows 64', $kind, $name, strlen($name)));
    }
    if (preg_match('//u', $name) !== 1) {
        fail("$kind name is not valid UTF-8");
    }
}

// The storage class of a column, for matching a foreign key's two ends.
function keyClass(ColumnRecord $column): string
{
    return match ($column->method) {
        'id', 'bigIncrements', 'unsignedBigInteger' => 'bigint unsigned',
        'increments', 'unsignedInteger' => 'int unsigned',
        'bigInteger' => $column->has('unsigned') ? 'bigint unsigned' : 'bigint',
        'integer' => $column->has('unsigned') ? 'int unsigned' : 'int',
        'uuid' => 'uuid',
        'ulid' => 'ulid',
        'string', 'char' => 'string',
        default => $column->method,
    };
}

final class ColumnRecord
{
    /** @var array<string, array> modifier name => arguments */
    public array $modifiers = [];

    public function __construct(public string $name, public string $method, public array $args)
    {
    }

    public function has(string $modifier): bool
    {
        return array_key_exists($modifier, $this->modifiers);
    }

    public function isAutoIncrement(): bool
    {
        return in_array($this->method, ['id', 'increments', 'bigIncrements'], true);
    }
}

final class TableState
{
    /** @var array<string, ColumnRecord> */
    public array $columns = [];
    /** @var array<string, array{unique: bool, columns: array}> */
    public array $indexes = [];
    /** @var array<string, array{columns: array, on: string, references: array}> */
    public array $foreignKeys = [];
    public ?array $primary = null;

    public function __construct(public string $name)
    {
    }
}

final class Database
{
    public static string $driver = 'mysql';
    /** @var array<string, array<string, TableState>> connection => table => state */
    public static array $tables = [];
    /** @var list<string> every call, in order */
    public static array $log = [];

    public static function &tablesOf(string $connection): array
    {
        self::$tables[$connection] ??= [];
        return self::$tables[$connection];
    }

    public static function record(string $line): void
    {
        self::$log[] = $line;
    }
}

// Applies one Blueprint to the catalogue of a connection.
final class Catalogue
{
    public static function create(string $connection, string $table, \Illuminate\Database\Schema\Blueprint $blueprint): void
    {
        $tables = &Database::tablesOf($connection);
        if (isset($tables[$table])) {
            fail("table \"$table\" already exists");
        }
        checkIdentifier('table', $table);
        $state = new TableState($table);
        $tables[$table] = $state;
        try {
            self::apply($connection, $state, $blueprint, true);
        } catch (\Throwable $e) {
            unset($tables[$table]);
            throw $e;
        }
    }

    public static function alter(string $connection, string $table, \Illuminate\Database\Schema\Blueprint $blueprint): void
    {
        $tables = &Database::tablesOf($connection);
        if (!isset($tables[$table])) {
            fail("table \"$table\" does not exist");
        }
        self::apply($connection, $tables[$table], $blueprint, false);
    }

    public static function drop(string $connection, string $table): void
    {
        $tables = &Database::tablesOf($connection);
        if (!isset($tables[$table])) {
            return;
        }
        foreach ($tables as $other) {
            if ($other->name === $table) {
                continue;
            }
            foreach ($other->foreignKeys as $name => $key) {
                if ($key['on'] === $table) {
                    fail("cannot drop table \"$table\": foreign key \"$name\" of table \"{$other->name}\" refers to it");
                }
            }
        }
        unset($tables[$table]);
    }

    private static function apply(string $connection, TableState $state, \Illuminate\Database\Schema\Blueprint $blueprint, bool $creating): void
    {
        foreach ($blueprint->entries as $entry) {
            if ($entry instanceof \Illuminate\Database\Schema\ColumnDefinition) {
                self::column($state, $entry, $creating);
            } else {
                self::command($connection, $state, $entry);
            }
        }
    }

    private static function column(TableState $state, \Illuminate\Database\Schema\ColumnDefinition $definition, bool $creating): void
    {
        $column = $definition->record;
        if ($column->has('change')) {
            if (!isset($state->columns[$column->name])) {
                fail("cannot change column \"{$column->name}\": it does not exist");
            }
            $state->columns[$column->name] = $column;
            return;
        }
        checkIdentifier('column', $column->name);
        if (isset($state->columns[$column->name])) {
            fail("column \"{$column->name}\" declared twice in table \"{$state->name}\"");
        }
        $state->columns[$column->name] = $column;
        if ($column->isAutoIncrement() || $column->has('primary')) {
            self::setPrimary($state, [$column->name]);
        }
        if ($column->has('unique')) {
            $name = $column->modifiers['unique'][0] ?? defaultName($state->name, [$column->name], 'unique');
            self::addIndex($state, $name, [$column->name], true);
        }
        if ($column->has('index')) {
            $name = $column->modifiers['index'][0] ?? defaultName($state->name, [$column->name], 'index');
            self::addIndex($state, $name, [$column->name], false);
        }
    }

    private static function command(string $connection, TableState $state, array $command): void
    {
        $name = $command['name'];
        switch ($name) {
            case 'index':
            case 'unique':
                $columns = columnList($command['args'][0]);
                self::requireColumns($state, $columns, $name);
                self::addIndex($state, $command['args'][1] ?? defaultName($state->name, $columns, $name), $columns, $name === 'unique');
                return;
            case 'primary':
                $columns = columnList($command['args'][0]);
                self::requireColumns($state, $columns, 'primary key');
                self::setPrimary($state, $columns);
                return;
            case 'foreign':
                self::addForeignKey($connection, $state, $command['definition']);
                return;
            case 'dropForeign':
                $key = self::indexName($state, $command['args'][0], 'foreign');
                if (!isset($state->foreignKeys[$key])) {
                    fail("cannot drop foreign key \"$key\" of table \"{$state->name}\": it does not exist");
                }
                unset($state->foreignKeys[$key]);
                return;
            case 'dropIndex':
            case 'dropUnique':
                $index = self::indexName($state, $command['args'][0], $name === 'dropUnique' ? 'unique' : 'index');
                if (!isset($state->indexes[$index])) {
                    fail("cannot drop index \"$index\" of table \"{$state->name}\": it does not exist");
                }
                unset($state->indexes[$index]);
                return;
            case 'dropPrimary':
                if ($state->primary === null) {
                    fail("table \"{$state->name}\" has no primary key to drop");
                }
                $state->primary = null;
                return;
            case 'dropColumn':
                foreach ($command['args'] as $columns) {
                    foreach (columnList($columns) as $column) {
                        self::requireColumns($state, [$column], 'dropColumn');
                        unset($state->columns[$column]);
                    }
                }
                return;
            case 'renameColumn':
                [$from, $to] = $command['args'];
                self::requireColumns($state, [$from], 'renameColumn');
                if (isset($state->columns[$to])) {
                    fail("cannot rename \"$from\" to \"$to\": the column exists");
                }
                $state->columns[$to] = $state->columns[$from];
                $state->columns[$to]->name = $to;
                unset($state->columns[$from]);
                return;
        }
        fail("unhandled command $name");
    }

    private static function indexName(TableState $state, string|array $index, string $type): string
    {
        return is_array($index) ? defaultName($state->name, $index, $type) : $index;
    }

    private static function requireColumns(TableState $state, array $columns, string $what): void
    {
        foreach ($columns as $column) {
            if (!isset($state->columns[$column])) {
                fail("$what names column \"$column\", which table \"{$state->name}\" does not have");
            }
        }
    }

    private static function setPrimary(TableState $state, array $columns): void
    {
        if ($state->primary !== null) {
            fail("table \"{$state->name}\" gets a second primary key (" . implode(', ', $columns) . ')');
        }
        $state->primary = $columns;
    }

    private static function addIndex(TableState $state, string $name, array $columns, bool $unique): void
    {
        checkIdentifier('index', $name);
        if (isset($state->indexes[$name])) {
            fail("index \"$name\" declared twice in table \"{$state->name}\"");
        }
        $state->indexes[$name] = ['unique' => $unique, 'columns' => $columns];
    }

    private static function addForeignKey(string $connection, TableState $state, \Illuminate\Database\Schema\ForeignKeyDefinition $key): void
    {
        $columns = columnList($key->columns);
        $references = $key->references === null ? null : columnList($key->references);
        if ($references === null || $key->on === null) {
            fail("foreign key on table \"{$state->name}\" lacks references() or on()");
        }
        self::requireColumns($state, $columns, 'foreign key');
        $tables = &Database::tablesOf($connection);
        $target = $key->on === $state->name ? $state : ($tables[$key->on] ?? null);
        if ($target === null) {
            fail("foreign key of table \"{$state->name}\" refers to table \"{$key->on}\", which does not exist (yet)");
        }
        foreach ($references as $i => $reference) {
            if (!isset($target->columns[$reference])) {
                fail("foreign key of table \"{$state->name}\" refers to column \"{$key->on}.$reference\", which does not exist");
            }
            $local = $state->columns[$columns[$i]];
            if (keyClass($local) !== keyClass($target->columns[$reference])) {
                fail(sprintf('foreign key %s.%s (%s) refers to %s.%s (%s) of another type', $state->name, $columns[$i],
                    keyClass($local), $key->on, $reference, keyClass($target->columns[$reference])));
            }
        }
        if ($key->onDelete === 'set null') {
            foreach ($columns as $column) {
                if (!$state->columns[$column]->has('nullable')) {
                    fail("foreign key {$state->name}.$column sets null on delete, but the column is not nullable");
                }
            }
        }
        $name = $key->indexName ?? defaultName($state->name, $columns, 'foreign');
        checkIdentifier('foreign key', $name);
        if (isset($state->foreignKeys[$name])) {
            fail("foreign key \"$name\" declared twice in table \"{$state->name}\"");
        }
        $state->foreignKeys[$name] = ['columns' => $columns, 'on' => $key->on, 'references' => $references];
    }
}

final class Connection
{
    public function __construct(private string $name)
    {
    }

    public function getDriverName(): string
    {
        Database::record("getDriverName() on {$this->name}");
        return Database::$driver;
    }

    public function __call(string $method, array $args): never
    {
        fail("Connection::$method is not a method the migrations may call");
    }
}

final class Builder
{
    public function __construct(private string $connection)
    {
    }

    public function create(...$args): void
    {
        checkArgs('Schema::create', $args, ['string', 'any']);
        $this->run('create', $args);
    }

    public function table(...$args): void
    {
        checkArgs('Schema::table', $args, ['string', 'any']);
        $this->run('table', $args);
    }

    public function dropIfExists(...$args): void
    {
        checkArgs('Schema::dropIfExists', $args, ['string']);
        Database::record("{$this->connection}: dropIfExists {$args[0]}");
        Catalogue::drop($this->connection, $args[0]);
    }

    public function hasTable(...$args): bool
    {
        checkArgs('Schema::hasTable', $args, ['string']);
        return isset(Database::tablesOf($this->connection)[$args[0]]);
    }

    public function hasColumn(...$args): bool
    {
        checkArgs('Schema::hasColumn', $args, ['string', 'string']);
        $table = Database::tablesOf($this->connection)[$args[0]] ?? null;
        return $table !== null && isset($table->columns[$args[1]]);
    }

    public function getForeignKeys(...$args): array
    {
        checkArgs('Schema::getForeignKeys', $args, ['string']);
        $table = Database::tablesOf($this->connection)[$args[0]] ?? null;
        $keys = [];
        foreach ($table?->foreignKeys ?? [] as $name => $key) {
            $keys[] = ['name' => $name, 'columns' => $key['columns'],
                       'foreign_table' => $key['on'], 'foreign_columns' => $key['references']];
        }
        return $keys;
    }

    public function hasIndex(...$args): bool
    {
        checkArgs('Schema::hasIndex', $args, ['string', 'columns', '?', '?string']);
        $table = Database::tablesOf($this->connection)[$args[0]] ?? null;
        if ($table === null) {
            return false;
        }
        $type = $args[2] ?? null;
        if ($type === 'primary') {
            return $table->primary !== null && $table->primary === columnList($args[1]);
        }
        foreach ($table->indexes as $name => $index) {
            $matches = is_string($args[1]) ? $name === $args[1] : $index['columns'] === $args[1];
            if ($matches && ($type === null || ($type === 'unique') === $index['unique'])) {
                return true;
            }
        }
        return false;
    }

    public function getConnection(...$args): Connection
    {
        checkArgs('Schema::getConnection', $args, []);
        return new Connection($this->connection);
    }

    public function __call(string $method, array $args): never
    {
        fail("Schema::$method is not a method the migrations may call");
    }

    private function run(string $kind, array $args): void
    {
        [$table, $callback] = $args;
        if (!$callback instanceof \Closure) {
            fail("Schema::$kind: the second argument must be a closure");
        }
        $parameters = (new \ReflectionFunction($callback))->getParameters();
        if (count($parameters) !== 1 || (string) $parameters[0]->getType() !== \Illuminate\Database\Schema\Blueprint::class) {
            fail("Schema::$kind: the closure must take one Blueprint parameter");
        }
        $blueprint = new \Illuminate\Database\Schema\Blueprint($table);
        $callback($blueprint);
        Database::record("{$this->connection}: $kind $table " . implode('; ', $blueprint->calls));
        if ($kind === 'create') {
            Catalogue::create($this->connection, $table, $blueprint);
        } else {
            Catalogue::alter($this->connection, $table, $blueprint);
        }
    }
}

}  // namespace Harness

namespace Illuminate\Database\Query {

final class Expression
{
    public function __construct(public string|int|float $value)
    {
    }
}

}  // namespace Illuminate\Database\Query

namespace Illuminate\Database\Migrations {

abstract class Migration
{
    protected $connection;
    public $withinTransaction = true;

    public function getConnection()
    {
        return $this->connection;
    }
}

}  // namespace Illuminate\Database\Migrations

namespace Illuminate\Database\Schema {

use Harness\ColumnRecord;
use function Harness\checkArgs;
use function Harness\fail;

// One column of a Blueprint; its modifiers are recorded in call order.
final class ColumnDefinition
{
    private const MODIFIERS = [
        'nullable' => ['?', 'bool'],
        'unique' => ['?', '?string'],
        'index' => ['?', '?string'],
        'primary' => ['?', 'bool'],
        'default' => ['default'],
        'storedAs' => ['string'],
        'virtualAs' => ['string'],
        'unsigned' => [],
        'useCurrent' => [],
        'useCurrentOnUpdate' => [],
        'comment' => ['string'],
        'change' => [],
        'autoIncrement' => [],
    ];

    public function __construct(public ColumnRecord $record, private Blueprint $blueprint)
    {
    }

    public function __call(string $method, array $args): self
    {
        if (!array_key_exists($method, self::MODIFIERS)) {
            fail("ColumnDefinition::$method is not a column modifier");
        }
        checkArgs("->$method", $args, self::MODIFIERS[$method]);
        if ($this->record->has($method)) {
            fail("modifier $method applied twice to column \"{$this->record->name}\"");
        }
        $this->record->modifiers[$method] = $args;
        $this->blueprint->calls[] = "->$method";
        return $this;
    }
}

final class ForeignKeyDefinition
{
    private const ACTIONS = ['cascade', 'restrict', 'set null', 'no action', 'set default'];

    public string|array|null $references = null;
    public ?string $on = null;
    public ?string $onDelete = null;

    public function __construct(public string|array $columns, public ?string $indexName)
    {
    }

    public function references(...$args): self
    {
        checkArgs('->references', $args, ['columns']);
        $this->references = $args[0];
        return $this;
    }

    public function on(...$args): self
    {
        checkArgs('->on', $args, ['string']);
        $this->on = $args[0];
        return $this;
    }

    public function onDelete(...$args): self
    {
        $this->action('onDelete', $args);
        $this->onDelete = strtolower($args[0]);
        return $this;
    }

    public function onUpdate(...$args): self
    {
        return $this->action('onUpdate', $args);
    }

    public function __call(string $method, array $args): never
    {
        fail("ForeignKeyDefinition::$method is not a method the migrations may call");
    }

    private function action(string $method, array $args): self
    {
        checkArgs("->$method", $args, ['string']);
        if (!in_array(strtolower($args[0]), self::ACTIONS, true)) {
            fail("->$method('{$args[0]}'): not a referential action");
        }
        return $this;
    }
}

final class Blueprint
{
    // Column methods: the argument types of Laravel's signatures.
    private const COLUMNS = [
        'id' => ['?', 'string'],
        'increments' => ['string'],
        'bigIncrements' => ['string'],
        'string' => ['string', '?', 'int'],
        'char' => ['string', '?', 'int'],
        'text' => ['string'],
        'mediumText' => ['string'],
        'longText' => ['string'],
        'tinyInteger' => ['string', '?', 'bool', 'bool'],
        'integer' => ['string', '?', 'bool', 'bool'],
        'bigInteger' => ['string', '?', 'bool', 'bool'],
        'unsignedInteger' => ['string', '?', 'bool'],
        'unsignedBigInteger' => ['string', '?', 'bool'],
        'double' => ['string'],
        'decimal' => ['string', '?', 'int', 'int'],
        'boolean' => ['string'],
        'enum' => ['string', 'texts'],
        'json' => ['string'],
        'date' => ['string'],
        'time' => ['string', '?', 'int'],
        'dateTime' => ['string', '?', 'int'],
        'timestamp' => ['string', '?', 'int'],
        'uuid' => ['?', 'string'],
        'ulid' => ['?', 'string', 'int'],
    ];

    // Statements on the table: index and key declarations and removals.
    private const COMMANDS = [
        'index' => ['columns', '?', 'string'],
        'unique' => ['columns', '?', 'string'],
        'primary' => ['columns', '?', 'string'],
        'dropForeign' => ['columns'],
        'dropIndex' => ['columns'],
        'dropUnique' => ['columns'],
        'dropPrimary' => ['?', 'columns'],
        'dropColumn' => ['columns', '?', 'string', 'string', 'string', 'string'],
        'renameColumn' => ['string', 'string'],
    ];

    /** @var list<ColumnDefinition|array> columns and commands in call order */
    public array $entries = [];
    /** @var list<string> */
    public array $calls = [];

    public function __construct(public string $table)
    {
    }

    public function foreign(...$args): ForeignKeyDefinition
    {
        checkArgs('$table->foreign', $args, ['columns', '?', '?string']);
        $key = new ForeignKeyDefinition($args[0], $args[1] ?? null);
        $this->entries[] = ['name' => 'foreign', 'args' => $args, 'definition' => $key];
        $this->calls[] = 'foreign';
        return $key;
    }

    public function __call(string $method, array $args): mixed
    {
        if (array_key_exists($method, self::COLUMNS)) {
            checkArgs("\$table->$method", $args, self::COLUMNS[$method]);
            $name = $args[0] ?? ($method === 'id' ? 'id' : $method);
            $column = new ColumnDefinition(new ColumnRecord($name, $method, $args), $this);
            $this->entries[] = $column;
            $this->calls[] = "$method($name)";
            return $column;
        }
        if (array_key_exists($method, self::COMMANDS)) {
            checkArgs("\$table->$method", $args, self::COMMANDS[$method]);
            $this->entries[] = ['name' => $method, 'args' => $args];
            $this->calls[] = $method;
            return null;
        }
        fail("Blueprint::$method is not a method the migrations may call");
    }
}

}  // namespace Illuminate\Database\Schema

namespace Illuminate\Support\Facades {

use Harness\Builder;

final class Schema
{
    public static function connection(...$args): Builder
    {
        \Harness\checkArgs('Schema::connection', $args, ['string']);
        return new Builder($args[0]);
    }

    public static function __callStatic(string $method, array $args): mixed
    {
        return (new Builder('default'))->$method(...$args);
    }
}

}  // namespace Illuminate\Support\Facades
