#include "signallog.h"

#include <QMetaMethod>

SignalLog::SignalLog(QObject *source)
{
    const QMetaObject *meta = source->metaObject();
    const QMetaMethod recorder = metaObject()->method(metaObject()->indexOfSlot("record()"));
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            connect(source, meta->method(i), this, recorder);
    }
}

void SignalLog::record()
{
    names.append(QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()));
}
