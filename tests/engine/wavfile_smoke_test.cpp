/*
 * Loads a 16-bit stereo WAV, deletes frames and undoes the deletion, then checks that the samples
 * come back unchanged and that Save As writes them out equal to the source file.
 */
#include "engine/document.h"

class DocumentSmoke : public TempFolderTest {};

TEST_F(DocumentSmoke, LoadDeleteUndoSave) {
  const std::string in = Path("in.wav");
  WriteSoundFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 10000, Sine(440, 44100));
  {
    TestDocument t;
    t.doc.LoadFile(in);
    ASSERT_TRUE(t.doc.Ready()) << (t.messages.empty() ? "" : t.messages[0]);
    EXPECT_EQ(t.doc.Length(), 10000);
    EXPECT_EQ(t.doc.Channels(), 2);
    const auto original = t.Samples();
    // Both ends are included, so 100 frames go and 10000 becomes 9900.
    t.doc.DeleteRange(100, 199);
    EXPECT_EQ(t.doc.Length(), 9900);
    EXPECT_TRUE(t.doc.CanUndo());
    t.doc.Undo();
    EXPECT_EQ(t.doc.Length(), 10000);
    EXPECT_EQ(t.Samples(), original);
    t.doc.SaveAs(Path("out.wav"));
    EXPECT_TRUE(t.doc.Saved());
    int rate = 0, channels = 0;
    const auto written = ReadSoundFile(Path("out.wav"), &rate, &channels);
    // 10000 frames times 2 channels gives 20000 interleaved samples.
    EXPECT_EQ(written.size(), 20000u);
    EXPECT_EQ(written, ReadSoundFile(in));
  }
}
