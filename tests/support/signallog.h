#pragma once

#include <QObject>
#include <QStringList>

// Records, in order, every emission of the signals that an object's own class declares
// (not those it inherits), by name.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    explicit SignalLog(QObject *source);

    // "installClicked,manualClicked": one name per emission.
    QString emitted() const { return names.join(QLatin1Char(',')); }

private slots:
    void record();

private:
    QStringList names;
};
