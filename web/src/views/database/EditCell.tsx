import type { CellEdit } from '../../tableLogic';

/**
 * One value being edited: its text, or NULL. A binary column's value is the
 * base64 of its bytes, which is what the server stores the bytes from.
 */
export function EditCell(props: { column: string; binary?: boolean; edit: CellEdit; onChange: (e: CellEdit) => void }) {
  return (
    <span className="edit-cell">
      <input
        aria-label={`Value of ${props.column}`}
        title={props.binary ? 'bytes, as base64' : undefined}
        placeholder={props.binary ? 'base64' : undefined}
        value={props.edit.text}
        disabled={props.edit.isNull}
        onChange={(e) => props.onChange({ ...props.edit, text: e.target.value })}
      />
      <label className="null-toggle">
        <input type="checkbox" checked={props.edit.isNull} onChange={(e) => props.onChange({ ...props.edit, isNull: e.target.checked })} />
        NULL<span className="sr-only"> for {props.column}</span>
      </label>
    </span>
  );
}
