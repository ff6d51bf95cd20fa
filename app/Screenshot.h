#pragma once
// A look at the running program without anybody at the screen: with
// ZELVO_SCREENSHOT=<file.png> the program opens the window named by
// ZELVO_SCREENSHOT_SHOW (main, settings, about, message, close, or a comma list
// of action names such as "acOwner,acProviderZakazType"), saves a picture of
// the whole screen into the file and ends. Used for visual checks under Xvfb.
namespace zelvo::app {

class TfmMain;

void ArmScreenshotFromEnvironment(TfmMain& main);

} // namespace zelvo::app
