#pragma once

// The script that clicks the home page's sign-in control.
namespace pavix {

// An immediately invoked function: clicks the first button, link or role="button" element whose
// visible text or aria-label is a sign-in label (white space and letter case aside) and returns
// true; otherwise returns false and keeps trying every 250 ms, at most 60 more times.
extern const char kOpenSignInScript[];

}  // namespace pavix
