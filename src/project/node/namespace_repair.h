#pragma once

// Namespace repair of the editable Laravel PHP classes that extend the base
// classes the external Node tool generates. When the base classes move
// between layouts, the editable files still name the old namespaces; these
// two operations rewrite those texts in place. Both are plain text
// replacements over the `.php` files below fixed directories (PHP is not
// parsed), walked depth first in name order without following directory
// links.
//
// Only regular files are read: a FIFO, a device or a socket is reported as
// a warning and passed over, and a link is followed only to a regular file
// inside the walked root (the Laravel root path, else the working
// directory). A file is written only when its text changed, through an
// atomic replace that keeps its permission bits (a linked file is replaced
// at the link's target, so the link stays). A file or directory that cannot be read, and a
// file that cannot be written, is reported as a warning with its path and left
// as it was; the others are still repaired, and the run goes on. A missing
// directory is passed over silently. Single thread.

#include <string_view>

#include "config/config.h"
#include "project/reporter.h"
#include "schema/definition.h"

namespace plivex::project {

// References to a modular base class whose module segment is the class name
// instead of the schema name, for every schema name and "File":
//   App\Plivex\Modules\UserStoreRequest\Requests\UserStoreRequestBase
//   → App\Plivex\Modules\User\Requests\UserStoreRequestBase
// (layers Requests, Resources, Controllers, Services, Policies). Walks the
// models, controllers, requests, resources, services and policies
// directories under `root_path` (the working directory when empty). Returns
// the number of files rewritten; a file found in two walked directories
// counts again only when the second pass changes it again.
int RepairModularImports(const schema::SchemaCollection& schemas, std::string_view root_path, Reporter& reporter);

// References to the legacy base-class namespaces of each schema moved to the
// modular ones (App\Models\Base\UserBaseModel → App\Modules\User\Models\UserBaseModel,
// and so on per layer), in the editable directories below the working
// directory. Returns the number of files rewritten.
int UpdateEditableImports(const schema::SchemaCollection& schemas, Reporter& reporter);

// Fails before a run changes anything when a directory that the repair
// after the tool (with `repair`) or the legacy clean-up (with
// `cleanup_legacy`) walks or removes leads out of the project through a
// link on its way (CheckStaysInside of base/path.h). The repair and the
// clean-up pass such a directory over with a warning, should one appear
// later.
Status CheckRepairPaths(const config::PlivexConfig& cfg, bool repair, bool cleanup_legacy);

// The generate run's repair after the Node tool: RepairModularImports once
// for each distinct root path of the Laravel targets, enabled or not, in
// configuration order ("" counting as a root of its own; once with "" when
// there is no Laravel target; a disabled target's root only when named
// inside the project, as the run writes nothing there), then "Repaired %d editable file(s) with stale
// modular namespaces" when any file changed.
void RepairAfterCodegen(const config::PlivexConfig& cfg, const schema::SchemaCollection& schemas, Reporter& reporter);

// The legacy clean-up of `generate --cleanup-legacy`: removes each legacy
// base-class directory that exists (reporting "Removing legacy directory:
// %s"), then runs UpdateEditableImports and reports "Updated %d editable
// file(s) to use modular namespaces" when any file changed. A directory that
// cannot be removed is reported and the clean-up goes on.
void CleanUpLegacy(const schema::SchemaCollection& schemas, Reporter& reporter);

}  // namespace plivex::project
