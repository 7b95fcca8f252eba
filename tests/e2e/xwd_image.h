// Reads the window dumps that xwd writes (ZPixmap, 24/32 bits per pixel).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A null image and *error set when the dump is not one we understand.
QImage ImageFromXwd(const QByteArray& data, QString* error);
