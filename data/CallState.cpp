#include "data/CallState.h"

TCallState CallState;

QPointer<platform::ui::Form> Frm_Hoofd;
