// Keeping a database URL's password out of every text the program shows.
// libpq quotes a token of a URL it cannot parse, or the whole URL, in its
// messages; a URL whose password holds '@' or '/' is read by libpq with a
// piece of the password as the host or the database. So the URL is redacted
// here, by the program's own reading of it, and every message that comes
// back from libpq is scrubbed of the password before anyone sees it.
#pragma once

#include <string>
#include <vector>

namespace journal {

// True for text of the form SCHEME://... (any scheme): a URL rather than a
// file name, even when no journal understands its scheme.
bool HasUrlScheme(const std::string& location);

// The URL with its password, and the whole user part when it cannot be read
// cleanly, replaced by "***"; so is the value of a password= parameter.
std::string RedactUrl(const std::string& url);

// What must never be shown of the URL: the password as written and
// percent-decoded (the whole user part when it cannot be read cleanly), and
// any password= parameter's value. Empty when the URL holds none.
std::vector<std::string> UrlSecrets(const std::string& url);

// `text` with every run of four or more characters (or a whole secret shorter
// than that) that lies inside one of the secrets replaced by "***".
std::string ScrubSecrets(const std::string& text, const std::vector<std::string>& secrets);

// True when the user part (everything up to the URL's last '@') holds a '/'
// or another '@': libpq would read part of it as the host or the database,
// so such a URL is never given to it.
bool HasAmbiguousUserPart(const std::string& url);

} // namespace journal
