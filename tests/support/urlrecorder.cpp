#include "urlrecorder.h"

#include <QDesktopServices>

namespace {
const char *const schemes[] = {"http", "https", "mailto"};
}

UrlRecorder::UrlRecorder()
{
    for (const char *scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

UrlRecorder::~UrlRecorder()
{
    for (const char *scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void UrlRecorder::open(const QUrl &url)
{
    addresses.append(url.toString());
}
