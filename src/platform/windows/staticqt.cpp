// Parts of the static Qt that QApplication always links but the installer never uses. Defined
// here, in the program's own objects, they keep the linker from taking Qt's members out of its
// libraries; should another part of Qt still need such a member, the link fails on the
// duplicate instead of shipping it silently.

// Qt's built-in style pictures (0.35 MB): standard icons for file dialogs, title bars, dock
// widgets and the like. The pages are pictures and graphics items of our own and the file dialog
// is Windows' own: no page shows a standard icon.
int qInitResources_qstyle();
int qCleanupResources_qstyle();

int qInitResources_qstyle()
{
    return 1;
}

int qCleanupResources_qstyle()
{
    return 1;
}

// The bridge that lets a QStateMachine see widget events, and with it the state machine itself
// (0.11 MB). The installer runs no state machine; its animations do not need one.
void qRegisterGuiStateMachine();
void qUnregisterGuiStateMachine();

void qRegisterGuiStateMachine() {}

void qUnregisterGuiStateMachine() {}
