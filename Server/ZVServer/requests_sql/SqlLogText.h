#pragma once

// The text of an SQL statement as the server log shows it: when a name of
// the statement (outside its strings and comments) holds "password", in any
// case ("Password", "V3AuthPassword"...), every string literal of it is
// replaced by '********'; a statement without such a name stays as written.
// The text is split into tokens only (no parse), so a statement with errors
// is masked as well.
#include <string>

std::string MaskSqlPasswordLiterals(std::string const& sql);
// True when a name of the statement (outside its strings and comments)
// holds "password": the values bound to its parameters may be passwords.
bool SqlNamesPasswordColumn(std::string const& sql);
