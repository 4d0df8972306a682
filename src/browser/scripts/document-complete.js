window.addEventListener('load', function () {
    console.log('kijun-document-complete ' + document.URL);
});
