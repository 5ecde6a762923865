// The effect commands of the Operations menu, shared by the GUI's actions and
// corvalent-cli. Each takes the view's selection flag, selection start and last selected frame,
// runs its effect on the document and answers whether the operation ran to success (false when
// refused, cancelled in a dialog, cancelled while running or failed).
#pragma once

#include <cstdint>

class Twavefile;

bool NormalizeCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool AmplifyCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool InvertCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool ReverseCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool LoudnessCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool FadeInCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool FadeOutCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool FilterCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool EqualizerCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool SmoothCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool NoiseGateCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool LimiterCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool CompressorCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
bool DeclickerCommand(Twavefile& doc, bool hasSelection, int64_t start, int64_t end);
