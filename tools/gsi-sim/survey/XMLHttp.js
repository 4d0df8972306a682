// The request class the service's frames share: XMLHttp(method, url, async, callback),
// then create() and Send(body); callback receives the finished request.
function XMLHttp(method, url, async, callback) {
    this.method = method;
    this.url = url;
    this.async = async;
    this.callback = callback;
    this.request = null;
}

XMLHttp.prototype.create = function () {
    this.request = new XMLHttpRequest();
    return this.request;
};

XMLHttp.prototype.Send = function (body) {
    var self = this;
    var request = this.request;
    request.open(this.method, this.url, this.async);
    if (body != null)
        request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    request.onreadystatechange = function () {
        if (request.readyState == 4)
            self.callback(request);
    };
    request.send(body);
};
