// The edit library naming the view by its path from the driver's folder.
#include "view/outcome_json.h"
