#include "GoodsLookup.h"

#include "untMainDM.h"
