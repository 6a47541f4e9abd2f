window.__QV_BOOK_CONFIG__ = {"title":"T","author":"A","appIconUrl":"../assets/app-icon.png","fileName":"B.html"};
