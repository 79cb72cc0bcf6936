// placeholder, replaced below
#include "server/TServer.h"
