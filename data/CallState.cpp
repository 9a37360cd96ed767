/*
 * Holds the current call's shared state and window.
 */
#include "data/CallState.h"

#include "data/DataWindow.h"

TCallState CallState;

QPointer<platform::ui::Form> Frm_Hoofd;

// Null once the form is destroyed or isn't a DataWindow.
DataWindow* ServedWindow() {
    return dynamic_cast<DataWindow*>(Frm_Hoofd.data());
}
