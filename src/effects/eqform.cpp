/*
 * Defines the 31 equalizer bars and their labels, and parses either per-band keys or one
 * comma-separated list into them. It also builds the library equalizer for the document's rate,
 * with the channel count clamped to 1 or 2.
 */
#include "effects/eqform.h"

#include <algorithm>
#include <vector>

#include "engine/wavfile.h"

// Labels follow the band order, so label k - 1 sits under bar k.
const char* const TEQRequest::kBandLabels[kBands] = {
    "20",  "25",  "32",  "40",   "50",   "63",   "80",   "100",  "125",  "160", "200",
    "250", "315", "400", "500",  "630",  "800",  "1.0K", "1.2K", "1.6K", "2.0K", "2.5K",
    "3.1K", "4.0K", "5.0K", "6.3K", "8.0K", "10K", "12K", "16K",  "20K"};

namespace {
std::vector<TSliderDef> Bands() {
  static const char* const keys[TEQRequest::kBands] = {
      "band1",  "band2",  "band3",  "band4",  "band5",  "band6",  "band7",  "band8",
      "band9",  "band10", "band11", "band12", "band13", "band14", "band15", "band16",
      "band17", "band18", "band19", "band20", "band21", "band22", "band23", "band24",
      "band25", "band26", "band27", "band28", "band29", "band30", "band31"};
  std::vector<TSliderDef> bands;
  for (int k = 1; k <= TEQRequest::kBands; ++k)
    bands.push_back({keys[k - 1], TEQRequest::kBandLabels[k - 1], k, -120, 120, 0, 0, -0.1});
  return bands;
}
}  // namespace

TEQRequest::TEQRequest() : TSliderRequest("1/3 Octave Graphic Equalizer", Bands()) {
  hasBypass = true;
}

void TEQRequest::ApplyParams(const TParams& params) {
  // Mixing bands= with any bandN= key is refused before anything is applied. The key 'bands'
  // itself starts with 'band', so it is excluded by name.
  if (params.count("bands")) {
    for (const auto& [key, value] : params)
      if (key.rfind("band", 0) == 0 && key != "bands")
        throw EParamError("give either bands= or band1=...band31=, not both");
  }
  TransactParams(*this, params);
}

bool TEQRequest::ApplyOther(const std::string& key, const std::string& value) {
  if (key != "bands") return false;
  TParams each;
  size_t from = 0;
  for (int k = 1; k <= kBands; ++k) {
    const size_t comma = value.find(',', from);
    // Every value except the last must end at a comma, and the last must not. With 29 commas the
    // search fails at band 30; with 31 commas a comma is still found at band 31; both throw.
    if ((comma == std::string::npos) != (k == kBands))
      throw EParamError("bands must hold 31 comma-separated values in dB, not '" + value + "'");
    // For the last band, comma is npos, so substr takes the rest of the string.
    each[Sliders()[k - 1].key] = value.substr(from, comma - from);
    from = comma + 1;
  }
  // The split values go through the same parsing as the band1=...band31= keys.
  TSliderRequest::ApplyParams(each);
  return true;
}

TEQRequest& EQSettings() {
  static TEQRequest request;
  return request;
}

TGEQFilter::TGEQFilter(Twavefile& document)
    : TProcessorEffect(document, EQSettings(),
                       NewEQ(static_cast<int>(document.SampleRate()),
                             std::clamp(document.Channels(), 1, 2))) {}
