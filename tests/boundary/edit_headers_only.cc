// What the edit library may use: its own headers, the host SDK's and the
// hook table's.
#include "edit/edit_path.h"
#include "host/dllist.h"
#include "hostsdk/status.h"
#include "tolvik/hook_table.h"
#include "tolvik/store_conventions.h"
