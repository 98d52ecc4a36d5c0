# Start-up, shortcut registration and other shell logic.
