// tests/support/page_geometry.h -- what a receipt job on a queue gets: page, margin, the line
// height of a font and the width of one character in it, measured on a job that is dropped.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/printing/print_job.h"
#include "src/transport/CupsOutput.h"

namespace plu::test {

struct PageGeometry {
  int width = 0;
  int height = 0;
  int margin = 0; // the top one; the left one is the same at square resolutions
  int line_height = 0;
  int char_width = 0;
};

inline PageGeometry measurePage(const std::string& queue, const std::string& font, int size,
                                const std::string& ch = "W") {
  auto job = platform::printing::PrintJob::begin(queue, {"measure"});
  EXPECT_TRUE(job.ok());
  if (!job) return {};
  platform::printing::Canvas& c = job->canvas();
  PageGeometry g{c.pageWidth(), c.pageHeight(), HalfCentimetreMargins(c).top, 0, 0};
  g.line_height = SelectLineFont(c, font, size);
  g.char_width = c.textWidth(ch);
  job->abort();
  return g;
}

} // namespace plu::test
