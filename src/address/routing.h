// The destination line, the choice of the origin address, and addresses
// without their point part.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pel {

// "TO:" in any letter case at the start of the first line.
bool HasDestinationLine(std::string_view firstLine);

// The address after "TO:": leading blanks removed, cut before the first
// blank ("to:   2:345/6 John" gives "2:345/6"). A part of `firstLine`.
std::string_view DestinationText(std::string_view firstLine);

// The numeric value of the part before the first ":"; a text without ":"
// raises kIllegalArgument.
double ZoneValue(std::string_view addressText);

// Which of the board's addresses a message to `destination` is sent from,
// when the destination's zone differs from the main address's zone: AKA1
// when its zone has the same numeric value; else the first of AKA2..AKA9
// whose zone text is the same byte for byte, stopping at the first empty
// one; else the main address. The text chosen, as a view of it.
std::string_view ChooseOrigin(std::string_view destination, std::string_view mainAddress,
                              const std::array<std::string, 9>& akas);

// The leading part of a destination text made of digits, ":", "/" and
// "." only: the address, without anything written after it.
std::string_view AddressPart(std::string_view text);

// The text before its first "." with trailing blanks removed; the whole
// text when it has none; empty when the "." is its first character.
std::string_view WithoutPoint(std::string_view addressText);

}  // namespace pel
