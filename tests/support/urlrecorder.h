#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Takes the desktop's place for web and mail links while it lives: what would have opened in
// the browser or the mail program is recorded instead.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    UrlRecorder();
    ~UrlRecorder() override;

    // "http://...,mailto:...": one address per link opened.
    QString opened() const { return addresses.join(QLatin1Char(',')); }

public slots:
    void open(const QUrl &url);

private:
    QStringList addresses;
};
