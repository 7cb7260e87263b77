#include "samplepages.h"

#include "errorscene.h"
#include "finishscene.h"
#include "installscene.h"
#include "notfoundscene.h"
#include "pellmarkconfig.h"

namespace {
const QString product = QStringLiteral(PELLMARK_PRODUCT_NAME);
const QString faqUrl = QStringLiteral(PELLMARK_FAQ_URL);
const QString changelogUrl = QStringLiteral(PELLMARK_CHANGELOG_URL);
const QString supportEmail = QStringLiteral(PELLMARK_SUPPORT_EMAIL);

// The progress form after the engine has reported the given step, with one runtime installer
// to run, as an install goes: "Installing...", then the dependency, then the copy, then the end.
BaseScene *progressPage(bool uninstall, int step, QObject *parent)
{
    auto *page = new InstallScene(uninstall, parent);
    page->showProgress();
    if (uninstall) {
        page->setProgress(step);
        return page;
    }
    if (step >= 1) {
        page->setProgress(1);
        page->setText(QStringLiteral("Installing dependencies (1/1)..."));
    }
    if (step >= 2)
        page->setProgress(2);
    if (step >= 3) {
        page->setProgress(3);
        page->setText(QStringLiteral("Finishing..."));
    }
    return page;
}
} // namespace

namespace SamplePages {

QStringList names()
{
    return {QStringLiteral("install"),
            QStringLiteral("install-progress-1"),
            QStringLiteral("install-progress-2"),
            QStringLiteral("install-progress-3"),
            QStringLiteral("running"),
            QStringLiteral("failed"),
            QStringLiteral("finish"),
            QStringLiteral("update"),
            QStringLiteral("uninstall"),
            QStringLiteral("uninstall-progress"),
            QStringLiteral("uninstall-running"),
            QStringLiteral("uninstall-failed"),
            QStringLiteral("uninstall-finish"),
            QStringLiteral("not-found"),
            QStringLiteral("not-compatible")};
}

BaseScene *make(const QString &name, QObject *parent)
{
    if (name == QLatin1String("install"))
        return new InstallScene(false, parent);
    if (name == QLatin1String("uninstall"))
        return new InstallScene(true, parent);
    if (name.startsWith(QLatin1String("install-progress-")))
        return progressPage(false, name.right(1).toInt(), parent);
    if (name == QLatin1String("uninstall-progress"))
        return progressPage(true, 1, parent);
    if (name == QLatin1String("running"))
        return new ErrorScene(
            parent, QStringLiteral("Your Photoshop is opened. Please close it\nso we can continue "
                                   "installing."));
    if (name == QLatin1String("uninstall-running"))
        return new ErrorScene(
            parent, QStringLiteral("Your photoshop is opened. Please close it\nso we can continue "
                                   "uninstalling."));
    if (name == QLatin1String("failed"))
        return new ErrorScene(parent, QStringLiteral("Installation process failed.\nCheck out <a "
                                                     "href='%1' style='color: #5fb7f3;'>FAQ</a>")
                                          .arg(faqUrl));
    if (name == QLatin1String("uninstall-failed"))
        return new ErrorScene(parent, QStringLiteral("Uninstallation process failed.\nMake sure "
                                                     "you have permission to uninstall "
                                                     "applications."));
    if (name == QLatin1String("finish"))
        return new FinishScene(false, parent, QStringLiteral("Let the magic begin now!"),
                               QStringLiteral("If you can't find %1 inside Photoshop, please "
                                              "click\nWindow > Extensions > %1 to open it.")
                                   .arg(product));
    if (name == QLatin1String("uninstall-finish"))
        return new FinishScene(true, parent, QStringLiteral("It's gone!"),
                               QStringLiteral("%1 was successfully uninstalled.").arg(product));
    if (name == QLatin1String("update"))
        return new FinishScene(false, parent, QStringLiteral("You are all up to date now!"),
                               QStringLiteral("If you are curious about what changed,\nplease "
                                              "see the <a href='%1' style='color: "
                                              "#5fb7f3;'>changelog</a>.")
                                   .arg(changelogUrl));
    if (name == QLatin1String("not-found"))
        return new NotFoundScene(
            parent, QStringLiteral("There is no Photoshop on this computer"),
            QStringLiteral("We are sorry, but we require Photoshop CC or\nhigher. In case of "
                           "refund please contact us at\n<a href='mailto:%1' style='color: "
                           "#5fb7f3;'>%1</a>")
                .arg(supportEmail));
    if (name == QLatin1String("not-compatible"))
        return new NotFoundScene(
            parent, QStringLiteral("Your Photoshop is not compatible"),
            QStringLiteral("We are sorry, but Photoshop CS6 and lower\ndoesn't have Plugin API "
                           "we need. In case of\nrefund please contact us at <a "
                           "href='mailto:%1' style='color: #5fb7f3;'>%1</a>")
                .arg(supportEmail));
    return nullptr;
}

} // namespace SamplePages
