#pragma once
// The program's own pictures, generated: icon 100 (window and tray) and icon 219 (the
// loudspeaker beside the volume slider).
#include <QIcon>
#include <QPixmap>

QIcon MakeAppIcon();                       // icon 100
QPixmap MakeSpeakerPixmap(int size = 32);  // icon 219
