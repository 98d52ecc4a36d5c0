# Secret store over QtKeychain.
