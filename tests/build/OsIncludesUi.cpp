// Must fail to compile: quorvel_os does not link quorvel_ui.
#include "platform/ui/Panel.h"
