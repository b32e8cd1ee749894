#pragma once
// Helpers shared by the tests of every directory.
