// The `info` step: the document's state as one line of JSON.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>

#include "app/cli/session.h"

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t Utf8Sequence(std::string_view s, size_t i) {
  // Bytes are read as unsigned so lead values above 0x7F compare correctly.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  unsigned minimum = 0, code = 0;
  // Leads C0 and C1 are excluded because they could only start overlong two-byte forms; leads
  // above F4 would go past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, code = lead & 0x1F, minimum = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, code = lead & 0x0F, minimum = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, code = lead & 0x07, minimum = 0x10000;
  else
    return 0;
  // A sequence cut off by the end of the string is invalid.
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    // Each continuation byte must have the form 10xxxxxx and adds six bits to the code point.
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, code points above U+10FFFF and surrogates are rejected, e.g. E0 80 80 decodes
  // to 0, below the 0x800 minimum.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// A JSON string: UTF-8 passes through, bytes that are not UTF-8 (file names may hold any)
// become U+FFFD so the line stays valid JSON.
std::string String(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t n = Utf8Sequence(s, i);
      // Only the one bad byte is replaced, and decoding resumes at the next byte.
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

// The shortest text that reads back as the same value; JSON has no infinities or NaN.
template <class T>
std::string Number(T value) {
  // Non-finite floating values become null; integers skip this check.
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) return "null";
  }
  char text[64];
  // to_chars without a format gives the shortest form that reads back exactly, and 64 characters
  // hold any int64 or double.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string Bool(bool value) { return value ? "true" : "false"; }
}  // namespace

std::string JsonString(std::string_view s) { return String(s); }

std::string InfoJson(const Twavefile& doc, const THeadlessView& view) {
  const TMetadata& meta = doc.Metadata();
  const TViewState state = view.State();
  std::string peaks;
  // Peaks are joined with commas and no leading separator; with no channels the array stays empty.
  for (int c = 0; c < doc.Channels(); ++c) peaks += (c ? "," : "") + Number(doc.ChannelPeak(c));
  // The whole object is built on one line with no whitespace, and every text field goes through
  // String so the line stays valid JSON.
  return "{\"file\":" + String(doc.FileName()) +                  //
         ",\"rate\":" + Number(doc.SampleRate()) +                //
         ",\"channels\":" + Number(doc.Channels()) +              //
         ",\"length\":" + Number(doc.Length()) +                  //
         ",\"duration\":" + Number(doc.Duration()) +              //
         ",\"size\":" + Number(doc.Size()) +                      //
         ",\"peaks\":[" + peaks + "]" +                           //
         ",\"peak\":" + Number(doc.OverallPeak()) +               //
         ",\"level_db\":" + Number(doc.OverallLevel()) +          //
         ",\"metadata\":{\"title\":" + String(meta.title) +       //
         ",\"artist\":" + String(meta.artist) +                   //
         ",\"album\":" + String(meta.album) +                     //
         ",\"genre\":" + String(meta.genre) +                     //
         ",\"track\":" + String(meta.track) +                     //
         ",\"date\":" + String(meta.date) + "}" +                 //
         ",\"modified\":" + Bool(doc.Modified()) +                //
         ",\"can_undo\":" + Bool(doc.CanUndo()) +                 //
         ",\"can_redo\":" + Bool(doc.CanRedo()) +                 //
         ",\"selection\":{\"start\":" + Number(state.selStart) +  //
         ",\"end\":" + Number(state.selEnd) +                     //
         ",\"active\":" + Bool(state.hasSelection) + "}" +        //
         ",\"cursor\":" + Number(view.Cursor()) + "}";
}
