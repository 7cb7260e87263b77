#pragma once

// Lets Qt 5 scale the window and its pictures to the screen's scale factor, as Qt 6 does by
// itself: 418 x 490 logical pixels at any scale, 125, 150 and 175 % included, and @2x pictures
// where the screen has more pixels than 100 %. Call before the application object is made.
void enableHighDpiScaling();
