# UserPreferences and localisation.
