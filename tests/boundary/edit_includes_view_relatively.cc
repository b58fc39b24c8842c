// The edit library naming the view relatively, as if from driver/edit/.
#include "../../driver/view/text_view.h"
