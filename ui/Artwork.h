#pragma once
// The program's own pictures, generated: icon 100 (window and tray), icon 219 (the
// loudspeaker beside the volume slider) and the recording page's button strips.
#include <QIcon>
#include <QImage>
#include <QPixmap>

QIcon MakeAppIcon();                       // icon 100 (also the installed desktop icon)
QPixmap MakeSpeakerPixmap(int size = 32);  // icon 219

// The recording page's picture-button strips, three frames side by side (released, pressed,
// under the mouse) with the transparent colour 0xD2D2D2 around the glyph: 209 stop, 210 skip to
// start, 211 skip to end, 212 pause, 213 play, 214 record (grey dot), 216 recording (red dot),
// each frame 42 x 24; 215 open folder, each frame 21 x 19. A null image for any other id.
QImage MakeRecordPlayStrip(int bitmapId);
