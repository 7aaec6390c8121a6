#pragma once
// A four-number product version parsed from text ("9.0.1.0", also with ","
// between the numbers) and compared number by number. A plain value.

#include <string>

class ProductVersion {
 public:
  // Most significant first.
  int fields[4] = {0, 0, 0, 0};

  // Sets the four fields of `version` to 0 and then to the first four pieces
  // of `text` between "." and "," delimiters, each read like atoi (an empty
  // or non-numeric piece gives 0); pieces after the fourth are ignored.
  // False only for an empty text.
  static bool InitializeFromVersionString(const std::string& text, ProductVersion& version);

  // -1 when this version is lower than `other`, 1 when higher, 0 when equal;
  // the first number that differs decides.
  int compare(const ProductVersion& other) const;
};
