#!/usr/bin/env bash
# Test peers from the npm registry (pinned), installed into the build folder. Nothing yet.
exit 0
