# Sleep/wake over logind, microphone and input-injection checks.
