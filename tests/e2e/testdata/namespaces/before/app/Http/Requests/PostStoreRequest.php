<?php

namespace App\Http\Requests;

use App\Http\Requests\PlivexBase\PostStoreRequestBase;

class PostStoreRequest extends PostStoreRequestBase
{
}
