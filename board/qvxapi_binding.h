#pragma once
// Binding of the board API library at run time.
extern "C" int RTQVXApi();
