// Anchor of the uicommon library; its units live in files of their own.
