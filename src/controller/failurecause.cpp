/*
 * Gives each RunFailure one plain sentence for the failure page. None, and any value the switch
 * does not list, give an empty string, which MainWindow::setFailureCause logs as "no cause given"
 * and leaves off the page.
 */
#include "controller/failurecause.h"

#include "pellmarkconfig.h"

QString FailureCause::text(RunFailure failure)
{
    switch (failure) {
    // No failure, no sentence: falls through to the empty string at the end.
    case RunFailure::None:
        break;
    case RunFailure::MachineRefused:
        return QStringLiteral("Other users could change this machine's system folders.");
    case RunFailure::NoInstallations:
        return QStringLiteral("No Photoshop was given to install into.");
    case RunFailure::ExtensionsFolderUnsafe:
        return QStringLiteral("An extensions folder could not be used safely.");
    case RunFailure::DataFolderUnusable:
        return QStringLiteral("The data folder could not be used.");
    case RunFailure::ListUnreadable:
        return QStringLiteral("The list of installed files could not be read.");
    case RunFailure::ListUnsaved:
        return QStringLiteral("The list of installed files could not be saved.");
    case RunFailure::DependencyFailed:
        // The product name comes from the build configuration, as in the run-lock sentence below.
        return QStringLiteral("A program %1 needs could not be installed.")
            .arg(QStringLiteral(PELLMARK_PRODUCT_NAME));
    case RunFailure::LinkStays:
        return QStringLiteral("A link in the extensions folder could not be removed.");
    case RunFailure::EarlierCopyStays:
        return QStringLiteral("The earlier copy of the extension could not be removed.");
    case RunFailure::FolderUnmade:
        return QStringLiteral("The extension's folder could not be made.");
    case RunFailure::CopyFailed:
        return QStringLiteral("The extension's files could not be copied.");
    case RunFailure::CopyUnverified:
        return QStringLiteral("A copied file does not hold what was written.");
    case RunFailure::UninstallerFailed:
        return QStringLiteral("The uninstaller could not be set up.");
    case RunFailure::FileStays:
        return QStringLiteral("A file could not be removed.");
    case RunFailure::EntryStays:
        return QStringLiteral("The uninstall entry could not be removed.");
    case RunFailure::RegistryUnreadable:
        return QStringLiteral("The machine's registry could not be read.");
    case RunFailure::RunLockUnusable:
        return QStringLiteral("Other runs of %1 could not be kept out.")
            .arg(QStringLiteral(PELLMARK_PRODUCT_NAME));
    }
    // Reached for None, and for any value outside the enumerators listed above.
    return QString();
}
