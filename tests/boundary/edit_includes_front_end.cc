// The edit library reaching a front end, the datasheet server.
#include "serve/served_folder.h"
