// Recording: the ring between the audio callback and the writer, recordings into new and
// existing documents (on the virtual input, where every frame is known), and the real path: a
// signal played into the PulseAudio null sink with pacat, recorded from its monitor.
#include <gmock/gmock.h>
#include <signal.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <thread>

#include "playback/capture.h"
#include "playback/pulserig.h"
#include "playback/recorder.h"
#include "support/testpaths.h"

namespace {

// Frame f of the virtual input: values no two frames share, so order and gaps show.
float Marked(int64_t frame, int channel) {
  const float v = static_cast<float>(frame % 1000000 + 1) / 1048576.0f;
  return channel == 0 ? v : -v;
}

// The document's frames [start, start + count), interleaved.
std::vector<float> DocFrames(Twavefile& doc, int64_t start, int64_t count) {
  std::vector<float> out(static_cast<size_t>(count * doc.Channels()));
  int64_t done = 0;
  while (done < count) {
    const int64_t n = doc.Table()->ReadFrames(0xFFFF, out.data() + done * doc.Channels(),
                                              start + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  out.resize(static_cast<size_t>(done * doc.Channels()));
  return out;
}

TCaptureFactory VirtualInput(TVirtualInputOptions options) {
  return [options](const TDSGuid*, double, int, TCaptureTarget& target) {
    return OpenVirtualInput(options, target);
  };
}

// Records until the recorder has stored `frames` frames, showing the recording as it grows as the
// document window does; returns the lengths the document had on the way.
std::vector<int64_t> RecordInto(Twavefile& doc, TRecorder& recorder, int64_t frames) {
  TFilter live(doc.Channels());
  std::vector<int64_t> lengths;
  recorder.Record();
  while (recorder.Frames() < frames) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    doc.ShowRecording(recorder.Source(), recorder.TakeLiveBlocks(live), live);
    lengths.push_back(doc.Length());
  }
  EXPECT_TRUE(recorder.Stop());
  doc.EndRecording(recorder.Source(), recorder.Index());
  return lengths;
}

// The index of the first frame of the virtual input in `frames` (stereo), checking that every
// frame after it is the next one: nothing missing, repeated or out of order.
int64_t ExpectConsecutive(const std::vector<float>& frames) {
  if (frames.size() < 2) return -1;
  const int64_t first = std::lround(frames[0] * 1048576.0f) - 1;
  int64_t breaks = 0;
  for (size_t f = 0; f + 1 < frames.size(); f += 2) {
    const int64_t at = first + static_cast<int64_t>(f / 2);
    if (frames[f] != Marked(at, 0) || frames[f + 1] != Marked(at, 1)) ++breaks;
  }
  EXPECT_EQ(breaks, 0) << "frames not in order";
  return first;
}

TEST(CaptureRing, KeepsOrderAcrossTheWrapAndDropsWhatDoesNotFit) {
  TCaptureRing ring(2, 1000);  // rounds up to 1024 frames
  EXPECT_EQ(ring.Capacity(), 1024);
  std::vector<float> in(2 * 2000), out(2 * 2000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
  EXPECT_EQ(ring.Push(in.data(), 700), 700);
  EXPECT_EQ(ring.Pop(out.data(), 600), 600);
  // 100 left; 924 fit of the next 1000, across the end of the storage.
  EXPECT_EQ(ring.Push(in.data() + 2 * 700, 1000), 924);
  EXPECT_EQ(ring.Available(), 1024);
  EXPECT_EQ(ring.Pop(out.data() + 2 * 600, 1500), 1024);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * 1624, in.begin()));
  EXPECT_EQ(ring.Pop(out.data(), 10), 0);
}

class Recording : public PlayerRig {};

TEST_F(Recording, GoesIntoANewDocumentAndGrowsOnTheWay) {
  doc = std::make_unique<Twavefile>();
  doc->NewDocument("Untitled-0", 44100, 2);
  TRecorder recorder(nullptr, 44100, 2, VirtualInput({.speed = 4, .signal = Marked}));
  ASSERT_TRUE(doc->BeginRecording(0, 0, false));
  EXPECT_TRUE(doc->Busy()) << "other operations wait until the recording ends";
  const std::vector<int64_t> lengths = RecordInto(*doc, recorder, 3 * 44100);
  EXPECT_GT(std::count_if(lengths.begin(), lengths.end(), [](int64_t n) { return n > 0; }), 3);
  EXPECT_TRUE(std::is_sorted(lengths.begin(), lengths.end()));
  EXPECT_FALSE(doc->Busy());
  EXPECT_FALSE(doc->CanUndo()) << "a new document's recording is its audio, not an edit";
  ASSERT_EQ(doc->Length(), recorder.Frames());
  ExpectConsecutive(DocFrames(*doc, 0, doc->Length()));
  EXPECT_NEAR(doc->ChannelPeak(0), Marked(recorder.Frames(), 0), 0.5f);
  EXPECT_EQ(recorder.LostWarning(), "");
  EXPECT_EQ(doc->Index().BlockCount(), (doc->Length() + 1023) / 1024);
}

TEST_F(Recording, ReplacesTheSelectionAsOneUndoableStep) {
  Open(44100, 2, 10000);
  const std::vector<float> before = DocFrames(*doc, 0, 10000);
  struct Case {
    int64_t start, end;
  };
  for (const Case c : {Case{4000, 4000}, Case{2000, 3000}, Case{0, 10000}}) {
    SCOPED_TRACE(c.start);
    TRecorder recorder(nullptr, 44100, 2, VirtualInput({.speed = 8, .signal = Marked}));
    ASSERT_TRUE(doc->BeginRecording(c.start, c.end, true));
    RecordInto(*doc, recorder, 20000);
    const int64_t recorded = recorder.Frames();
    ASSERT_EQ(doc->Length(), 10000 - (c.end - c.start) + recorded);
    const std::vector<float> after = DocFrames(*doc, 0, doc->Length());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2 * c.start, after.begin()));
    ExpectConsecutive(DocFrames(*doc, c.start, recorded));
    EXPECT_TRUE(std::equal(before.begin() + 2 * c.end, before.end(),
                           after.begin() + 2 * (c.start + recorded)));
    EXPECT_EQ(doc->UndoCount(), 1);
    doc->Undo();
    EXPECT_EQ(doc->Length(), 10000);
    EXPECT_EQ(DocFrames(*doc, 0, 10000), before);
    doc->Redo();
    EXPECT_EQ(doc->Length(), 10000 - (c.end - c.start) + recorded);
    doc->Undo();
  }
}

TEST_F(Recording, NothingRecordedLeavesTheDocumentAsItWas) {
  Open(44100, 2, 5000);
  TRecorder recorder(nullptr, 44100, 2, VirtualInput({.signal = Marked}));
  ASSERT_TRUE(doc->BeginRecording(100, 200, true));
  EXPECT_EQ(doc->Length(), 4900) << "the selection makes way at once";
  ASSERT_TRUE(recorder.Stop());
  doc->EndRecording(recorder.Source(), recorder.Index());
  EXPECT_EQ(doc->Length(), 5000);
  EXPECT_FALSE(doc->CanUndo());
  EXPECT_FALSE(doc->Busy());
}

TEST_F(Recording, LostFramesAreCountedAndPlaced) {
  doc = std::make_unique<Twavefile>();
  doc->NewDocument("Untitled-0", 44100, 2);
  TVirtualInputOptions options{.speed = 8, .chunkFrames = 256, .signal = Marked};
  options.dropAt = 44100 * 2;
  options.dropFrames = 441;
  TRecorder recorder(nullptr, 44100, 2, VirtualInput(options));
  ASSERT_TRUE(doc->BeginRecording(0, 0, false));
  RecordInto(*doc, recorder, 4 * 44100);
  const std::vector<TLostRun> lost = recorder.Lost();
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].frames, 441);
  // The frame recorded at the lost run's position follows the gap.
  const std::vector<float> frames = DocFrames(*doc, 0, doc->Length());
  const int64_t first = std::lround(frames[0] * 1048576.0f) - 1;
  const int64_t at = lost[0].position;
  ASSERT_GT(at, 0);
  EXPECT_EQ(frames[2 * at], Marked(first + at + 441, 0));
  EXPECT_EQ(frames[2 * at - 2], Marked(first + at - 1, 0));
  EXPECT_THAT(
      recorder.LostWarning(),
      ::testing::MatchesRegex("The recording lost 441 frames, at 00:00:0[0-9]\\.[0-9]{3}\\."));
}

// ---- The real path

class PulseRecording : public PulseRig {
 protected:
  // Plays `frames` (stereo float at 44100 Hz) into the null sink; the player's process id.
  pid_t PlayIntoSink(const std::vector<float>& frames) {
    const std::string path = Path("signal.raw");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(frames.data()),
               static_cast<std::streamsize>(frames.size() * sizeof(float)));
    return Spawn({"pacat", "--playback", "--device=capture", "--raw", "--format=float32le",
                  "--rate=44100", "--channels=2", path},
                 Path("pacat.out"));
  }

  // Records the default input into a new document of `rate` while `signal` is played into the
  // sink, with a main thread that stalls for two seconds meanwhile.
  void RecordWhilePlaying(uint32_t rate, const std::vector<float>& signal,
                          std::unique_ptr<TRecorder>& recorder) {
    doc = std::make_unique<Twavefile>();
    doc->NewDocument("Untitled-0", rate, 2);
    recorder = std::make_unique<TRecorder>(nullptr, rate, 2);
    ASSERT_TRUE(doc->BeginRecording(0, 0, false));
    recorder->Record();
    ASSERT_TRUE(WaitFor([&] { return recorder->Frames() > 0; }, std::chrono::seconds(10)));
    const pid_t player = PlayIntoSink(signal);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the stall
    EXPECT_EQ(Finish(player, 0), 0) << "pacat failed";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(recorder->Stop());
    doc->EndRecording(recorder->Source(), recorder->Index());
    EXPECT_EQ(recorder->LostWarning(), "");
  }
};

TEST_F(PulseRecording, HoldsThePlayedSignalBitExactAndWhole) {
  // The sink starts a new stream with a rewind that its monitor never hears; a tenth of a second
  // of silence before the signal takes it.
  constexpr int64_t kLeadIn = 4410, kFrames = 3 * 44100;
  std::vector<float> signal(2 * kFrames);
  for (int64_t f = kLeadIn; f < kFrames; ++f)
    for (int c = 0; c < 2; ++c) signal[2 * f + c] = 0.9f * NoiseSample(f, c);
  std::unique_ptr<TRecorder> recorder;
  RecordWhilePlaying(44100, signal, recorder);
  if (HasFatalFailure()) return;
  EXPECT_EQ(recorder->DeviceRate(), 44100);
  const std::vector<float> recorded = DocFrames(*doc, 0, doc->Length());
  // The signal once, exactly, with nothing but silence around it.
  const auto first = std::find_if(recorded.begin(), recorded.end(), [](float v) { return v != 0; });
  ASSERT_NE(first, recorded.end()) << "nothing was recorded";
  const size_t at = static_cast<size_t>(first - recorded.begin()) & ~size_t{1};
  ASSERT_GE(recorded.size(), at + signal.size() - 2 * kLeadIn)
      << "the recording ends inside the signal";
  EXPECT_EQ(std::memcmp(&recorded[at], &signal[2 * kLeadIn],
                        (signal.size() - 2 * kLeadIn) * sizeof(float)),
            0);
  EXPECT_TRUE(
      std::all_of(recorded.begin() + static_cast<std::ptrdiff_t>(at + signal.size() - 2 * kLeadIn),
                  recorded.end(), [](float v) { return v == 0; }));
}

TEST_F(PulseRecording, ConvertsFromTheDevicesRate) {
  // Two tones with gentle fades at 44100 Hz, recorded into a 48000 Hz document.
  constexpr int64_t kFrames = 3 * 44100;
  const double tones[2][2] = {{1000, 0.5}, {3000, 0.25}};  // hertz, amplitude
  const auto tone = [&](double t) {
    return tones[0][1] * std::sin(2 * std::numbers::pi * tones[0][0] * t) +
           tones[1][1] * std::sin(2 * std::numbers::pi * tones[1][0] * t + 1);
  };
  std::vector<float> signal(2 * kFrames);
  for (int64_t f = 0; f < kFrames; ++f) {
    const double fade = std::min({1.0, f / 2205.0, (kFrames - 1 - f) / 2205.0});
    signal[2 * f] = signal[2 * f + 1] = static_cast<float>(fade * tone(f / 44100.0));
  }
  std::unique_ptr<TRecorder> recorder;
  RecordWhilePlaying(48000, signal, recorder);
  if (HasFatalFailure()) return;
  ASSERT_NE(recorder->DeviceRate(), 48000) << "the device's own rate is the sink's";
  const std::vector<float> recorded = DocFrames(*doc, 0, doc->Length());
  const auto first =
      std::find_if(recorded.begin(), recorded.end(), [](float v) { return std::fabs(v) > 1e-3f; });
  ASSERT_NE(first, recorded.end());
  // Past the fade in, for two seconds: each tone fitted by least squares; what the fit leaves
  // is noise and distortion. A gap or a repeated block would leave far more.
  const int64_t from = (first - recorded.begin()) / 2 + 4800;
  const int64_t count = 2 * 48000;
  ASSERT_GE(static_cast<int64_t>(recorded.size() / 2), from + count);
  std::vector<double> residual(count);
  for (int64_t i = 0; i < count; ++i) residual[i] = recorded[2 * (from + i)];
  double signalPower = 0;
  for (const auto& [hertz, amplitude] : tones) {
    double s = 0, c = 0;
    for (int64_t i = 0; i < count; ++i) {
      const double w = 2 * std::numbers::pi * hertz * i / 48000;
      s += residual[i] * std::sin(w);
      c += residual[i] * std::cos(w);
    }
    s *= 2.0 / count;
    c *= 2.0 / count;
    const double found = std::hypot(s, c);
    EXPECT_NEAR(found, amplitude, amplitude * 0.01) << hertz << " Hz";
    for (int64_t i = 0; i < count; ++i) {
      const double w = 2 * std::numbers::pi * hertz * i / 48000;
      residual[i] -= s * std::sin(w) + c * std::cos(w);
    }
    signalPower += found * found / 2;
  }
  double noise = 0;
  for (double r : residual) noise += r * r;
  noise /= count;
  const double snr = 10 * std::log10(signalPower / std::max(noise, 1e-30));
  RecordProperty("snr_db", std::to_string(snr));
  EXPECT_GT(snr, 60) << "signal to noise and distortion, dB";
  // The left and right channels came through the same way.
  for (int64_t i = from; i < from + count; ++i) ASSERT_EQ(recorded[2 * i], recorded[2 * i + 1]);
}

TEST_F(PulseRecording, CtrlCEndsTheCliRecordingAndTheNextStepsRun) {
  const pid_t cli = Spawn({CliPath(), "record", "info"}, Path("cli.out"));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const int status = Finish(cli, SIGINT);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream out(Path("cli.out"));
  const std::string info((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_THAT(info, ::testing::HasSubstr("\"rate\":44100,\"channels\":2"));
  EXPECT_THAT(info, ::testing::ContainsRegex("\"length\":[1-9][0-9]{3,}"));
  std::ifstream err(Path("cli.out.err"));
  const std::string errors((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(errors, "");
}

TEST_F(PulseRecording, DevicesListsInputsAndOutputs) {
  TInputDevices inputs;
  inputs.Enumerate();
  ASSERT_GE(inputs.Count(), 2);
  EXPECT_FALSE(inputs.Item(0).Guid.has_value());
  EXPECT_THAT(inputs.Item(0).Description, ::testing::StartsWith("Default input ("));
  EXPECT_EQ(inputs.Find(inputs.Item(1).Guid), 1);
  EXPECT_EQ(inputs.Find(std::nullopt), 0);
  const std::string out = Path("devices.out");
  ASSERT_EQ(RunCommand(std::string(CliPath()) + " devices >" + out), 0);
  std::ifstream in(out);
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(json, ::testing::HasSubstr("{\"index\":0,\"name\":\"Default output ("));
  EXPECT_THAT(json, ::testing::HasSubstr("{\"index\":0,\"name\":\"Default input ("));
  EXPECT_THAT(json, ::testing::HasSubstr("\"type\":\"input\"}"));
  EXPECT_THAT(json, ::testing::HasSubstr("\"type\":\"output\"}"));
}

}  // namespace
