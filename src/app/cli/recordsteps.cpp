// The record step: captures an input into a new document, or at the cursor of the current one
// (in place of the selection), for a given time or until Ctrl+C. Ctrl+C ends only the
// recording: what was captured stays and the following steps run.
#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <thread>

#include "app/cli/session.h"
#include "base/utils.h"
#include "engine/editdialogs.h"
#include "playback/recorder.h"

namespace {
using Clock = std::chrono::steady_clock;

// An input that has delivered nothing for this long has stopped; the recording ends.
constexpr auto kSilentInput = std::chrono::seconds(10);

std::optional<int64_t> TimeSetting(const TParams& params) {
  const auto found = params.find("time");
  if (found == params.end()) return std::nullopt;
  try {
    const int64_t ms = TimeTextToMs(found->second);
    if (ms > 0) return ms;
  } catch (const EConvertError&) {
  }
  throw EUsageError("time must be a length like 0:01:30.000, not '" + found->second + "'");
}

void PrepareRecord(TStep& step) {
  for (const auto& [key, value] : step.params)
    if (key != "time" && key != "device" && key != "rate" && key != "channels")
      throw EUsageError("unknown setting '" + key +
                        "' (time=H:MM:SS.ZZZ, device=INDEX, rate=R, channels=C)");
  TimeSetting(step.params);
  WholeSetting(step.params, "device", 0, 0, 1 << 30, "an input index from the devices step");
  TParams format;
  for (const char* key : {"rate", "channels"})
    if (step.params.count(key)) format[key] = step.params.at(key);
  TFormatRequest probe;
  try {
    probe.ApplyParams(format);
  } catch (const std::exception& e) {
    throw EUsageError(e.what());
  }
}

TStatus Record(TSession& s, const TStep& step) {
  const std::optional<int64_t> ms = TimeSetting(step.params);
  TFormatRequest format;
  format.channelsIndex = 1;  // stereo unless asked otherwise
  TParams formatParams;
  for (const char* key : {"rate", "channels"})
    if (step.params.count(key)) formatParams[key] = step.params.at(key);
  format.ApplyParams(formatParams);
  const bool intoDocument = s.HasDocument() && s.Doc().Ready();
  if (intoDocument && !formatParams.empty())
    TSession::Note(
        step, "the recording takes the document's format; ignored: " + SettingsText(formatParams));
  const uint32_t rate = intoDocument ? s.Doc().SampleRate() : format.Rate();
  const int channels = intoDocument ? s.Doc().Channels() : format.Channels();

  TInputDevices devices;
  devices.Enumerate();
  if (devices.Count() == 0) return s.Refuse("There is no input device to record from.");
  const int64_t index = WholeSetting(step.params, "device", 0, 0, 1 << 30, "");
  if (index >= devices.Count())
    return s.Refuse("There is no input device " + std::to_string(index) +
                    "; the devices step lists them.");

  std::unique_ptr<TRecorder> recorder;
  try {
    recorder =
        std::make_unique<TRecorder>(devices.Item(static_cast<int>(index)).Id(), rate, channels);
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return TStatus::Failed;
  }

  // The document the recording goes into exists before it starts, as in the window program.
  if (!intoDocument) {
    auto document = s.MakeDocument();
    Twavefile& doc = *document;
    s.Adopt(std::move(document));
    doc.NewDocument(s.NextUntitled(), rate, channels);
  }
  Twavefile& doc = s.Doc();
  const TViewState view = s.Selection();
  const int64_t start = view.hasSelection ? view.selStart : s.View().Cursor();
  const int64_t end = view.hasSelection ? view.selEnd + 1 : start;
  s.Call([&] { doc.BeginRecording(start, end, intoDocument); });
  if (!doc.Recording()) return TStatus::Failed;

  const int64_t wanted = ms ? (*ms * static_cast<int64_t>(rate) + 999) / 1000 : -1;
  recorder->Record();
  int64_t seen = 0;
  auto lastNews = Clock::now();
  bool silent = false;
  while (g_interruptSignal == 0 && !recorder->Failed()) {
    const int64_t frames = recorder->Frames();
    if (wanted >= 0 && frames >= wanted) break;
    if (frames != seen) {
      seen = frames;
      lastNews = Clock::now();
    } else if (Clock::now() - lastNews > kSilentInput) {
      silent = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool stored = recorder->Stop();
  TSampleSource* source = recorder->Source();
  // A timed recording is exactly as long as asked; the frames past it are never referenced.
  if (wanted >= 0 && source->length > wanted) source->length = wanted;
  doc.EndRecording(source, recorder->Index());
  const std::string lost = recorder->LostWarning();
  if (!lost.empty()) std::cerr << "Warning: " << lost << std::endl;
  TStatus status = TStatus::Ok;
  if (!stored) {
    std::cerr << "Error: " << recorder->Error() << " The recording ends there." << std::endl;
    status = TStatus::Failed;
  } else if (silent) {
    std::cerr << "Error: The input device stopped delivering audio; the recording ends there."
              << std::endl;
    status = TStatus::Failed;
  }
  recorder.reset();
  // Ctrl+C was meant for the recording; the steps after it still run.
  if (g_interruptSignal == SIGINT) g_interruptSignal = 0;
  if (g_interruptSignal != 0) return TStatus::Interrupted;
  return status;
}
}  // namespace

TStepGroup RecordingSteps() {
  using enum TDocumentUse;
  return {"Recording",
          {
              {"record", "", 0, 0, "[time=H:MM:SS.ZZZ] [device=INDEX] [rate=R] [channels=C]",
               "record an input (INDEX among the devices step's inputs; 0: the default) into a "
               "new document of R Hz and C channels (44100, 2), or in place of the selection or "
               "at the cursor of the current one, for the time given or until Ctrl+C",
               kCreates, PrepareRecord, Record},
          }};
}
