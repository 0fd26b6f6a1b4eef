// lsdvd's Python-literal output (-Oy) read into a small tree.
#pragma once

#include <map>
#include <string>
#include <vector>

struct PyValue {
    std::string scalar;  // numbers and strings, quotes removed
    std::vector<PyValue> list;
    std::map<std::string, PyValue> dict;
    const PyValue& operator[](const std::string& key) const;
    double Number() const { return std::stod(scalar); }
    int Int() const { return std::stoi(scalar, nullptr, 0); }
};

// The value behind "lsdvd = "; an empty value when the text does not parse.
PyValue ParseLsdvd(const std::string& text);
