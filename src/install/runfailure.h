#pragma once

// Why a run failed, as the engine tells the window and the unattended run. The words a user
// reads for each are the controller's.
enum class RunFailure {
    None,
    MachineRefused,         // others could change the machine's system folders
    NoInstallations,        // nothing was given to install into
    ExtensionsFolderUnsafe, // an extensions folder may not be used
    DataFolderUnusable,
    ListUnreadable,
    ListUnsaved,
    DependencyFailed,  // a runtime installer could not be run
    LinkStays,         // a link in the application folder's place could not go
    EarlierCopyStays,  // an earlier installation's folder could not be emptied
    FolderUnmade,      // the application folder could not be made
    CopyFailed,        // the payload could not be copied
    CopyUnverified,    // a copy does not hold what was written
    UninstallerFailed, // the uninstaller copy or its entry could not be written
    FileStays,         // an uninstall could not remove a listed file
    EntryStays,        // the uninstall entry could not be removed
    // Met by the window before a run starts.
    RegistryUnreadable, // the machine's registry exists but cannot be read
    RunLockUnusable,    // the lock that keeps other runs out cannot be taken
};
