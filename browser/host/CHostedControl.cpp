#include "browser/host/CHostedControl.h"

// The control base has no behaviour of its own beyond its defaults in the header.
