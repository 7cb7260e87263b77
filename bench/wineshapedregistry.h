#pragma once

#include <QByteArray>

// Registry text in the shapes Wine 8 writes system.reg, at any size: the families of keys a
// fresh 64-bit prefix holds (COM classes and interfaces in both views, MIME types, type
// libraries, Windows NT settings, services), each key line with its time stamp and "#time=",
// string, dword, expandable and multi strings, hex blobs wrapped as Wine wraps them, escapes.
// A fresh prefix's system.reg has about 16,000 keys in 2.9 MB; this keeps those proportions.
namespace WineShapedRegistry {

// The whole file (header and "#arch=win64" included), at least bytes long.
QByteArray generate(qint64 bytes);

} // namespace WineShapedRegistry
