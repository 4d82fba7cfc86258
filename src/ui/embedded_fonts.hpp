#pragma once
// The font files compiled into the program (generated at build time from the
// installed DejaVu fonts), so the programs never read a font at run time.

#include <cstddef>

namespace j4::ui::embedded {

extern const unsigned char kDejaVuSans[];
extern const std::size_t kDejaVuSansSize;
extern const unsigned char kDejaVuSansBold[];
extern const std::size_t kDejaVuSansBoldSize;
extern const unsigned char kDejaVuSansMono[];
extern const std::size_t kDejaVuSansMonoSize;

}  // namespace j4::ui::embedded
