// Tells the page that it runs inside the desktop shell.
window.__VELOXA__ = true;
